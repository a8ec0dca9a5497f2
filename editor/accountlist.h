// The account list debug screen's paging: 32 accounts a page.
#pragma once

namespace qv {

constexpr int accountlistrows = 32;
struct accountlistpage {
  int first;     // the first account shown
  int rows;      // accounts shown, 0..32
  int pageup;    // "Page Up" shown (page above 0)
  int pagedown;  // "Page Down" shown (accounts beyond this page)
};
// What page `page` shows of `count` accounts.
accountlistpage accountpage(int page, int count);

}  // namespace qv
