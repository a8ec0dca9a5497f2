// Start-up routines of other subsystems that the asset load calls and that are not in
// the tree yet. Each is empty until its owner fills it.
#pragma once

namespace qv {

void initskeleton();        // humans: the skeleton table
void createobjecttypes();   // vehicles: the vehicle types

}  // namespace qv
