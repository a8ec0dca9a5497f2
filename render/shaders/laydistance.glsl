// The landscape drawn once, with the opaque world's depth: its eye distance goes to the
// first colour target, its lit colour to the second.
#define LAYDISTANCE
varying vec3 eyeposition;
