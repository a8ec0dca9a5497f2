/*
 * Splits accounts into 32-row pages: page 1 of 40 accounts starts at 32, shows 8 rows and no Page
 * Down.
 */
#include "editor/accountlist.h"

namespace qv {

accountlistpage accountpage(int page, int count) {
  accountlistpage p{};
  if (page < 0) page = 0;
  if (count < 0) count = 0;
  p.first = page * accountlistrows;
  int left = count - p.first;
  p.rows = left <= 0 ? 0 : left < accountlistrows ? left : accountlistrows;
  p.pageup = page > 0;
  p.pagedown = (page + 1) * accountlistrows < count;
  return p;
}

}  // namespace qv
