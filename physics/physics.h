// Physics and effects: particles, bonds, the bond solver, sprites and sprite models.
#pragma once

namespace qv {

extern int numofbonds;
extern int numofpermanentbonds;

void integrateparticles();
void bondsim();
void ageparticles();
void agebonds();
void simsprites();
void simspritemodels();
void agesprites();

}  // namespace qv
