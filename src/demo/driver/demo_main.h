// demo_main.h - the demo's entry point: what a host needs to start the
// program.
#pragma once

// Puts every variable of the program back to the value it has when the
// program is loaded, as DOS gives each run a fresh copy of the program's
// data. A host calls it right before demo_main(), on the machine the
// program runs on: what an earlier run left (pointers into a machine now
// gone, the clock, the running scene) is forgotten.
void demo_state_reset();

int demo_main(int argc, char** argv);
