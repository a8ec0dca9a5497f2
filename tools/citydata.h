// The demo city: the city description and its building files, written with the game's own
// writers into <startfolder>/data/city.qvc and <startfolder>/data/building/.
#pragma once

namespace qv {

// 1 when every file was written.
int writecitydata(const char *startfolder);

}  // namespace qv
