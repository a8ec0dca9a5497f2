// The sky pass's program for view segments too short for the air's density to change
// along them: one sample where the sky and long segments take four.
#define ATMOSAMPLES 1
