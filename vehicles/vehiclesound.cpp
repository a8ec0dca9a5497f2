// What the engine and skid loops of the sound update read of an object.
#include "vehicles/vehiclelocal.h"

namespace qv {

int readvehiclesound(int o, vehiclesound *out) {
  if (o < 0 || o >= maxobjects || !objects[o].active) return 0;
  const object &ob = objects[o];
  if (ob.type == traincarriage)
    out->kind = 2;
  else if (ob.kind == objectbogie)
    out->kind = 3;
  else if (ob.kind == objecthelicopter)
    out->kind = 1;
  else
    out->kind = 0;
  out->enginespeed = float(ob.rpm);
  for (int k = 0; k < 4; k++) out->skid[k] = k < ob.numofwheels ? ob.wheels[k].skid : 0;
  return 1;
}

}  // namespace qv
