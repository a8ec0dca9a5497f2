// Missions and deals: the three deal kinds handed to corporations, completing a deal at
// the corporation banking menu, expiry in the world game, and the scheduler.
#pragma once

namespace qv {

enum missionkind : int {
  missionoffice = 0,
  missionlimousine = 1,
  missionholder = 2,
  missionbidder = 3,
  missionhunter = 4,
  missiontrader = 5,
  missionthreewayhunter = 6,
};
constexpr int limousinesite = 255;
constexpr int latestdeadline = 3870000;  // 17:55

// ---- Per game ----
struct dealcounters {
  int nextdeal;  // the next deal id
  int nextdisk;  // the next disk type - 17, cycling 0..5
};
extern dealcounters deals;
void resetmissions();

// The first free mission slot, 16 when all are in use.
int numofdeals(int corporation);
int dealweight(int corporation);
int hasdealtype4(int corporation);
// Each makes no deal (returns 0) when a party has no free slot or no disk can be laid;
// 1 when the deal was made.
int createacquisition(int subkind, int count, const int *corporations);
int createtransaction(int count, const int *corporations);
int createthreewaydeal(int count, const int *corporations);
void resolvedeals(int corporation, int slot);
void canceldeals(int dealid);
void schedulemissions();

}  // namespace qv
