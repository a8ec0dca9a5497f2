// The hooks through which lower subsystems reach higher ones, filled in one place at
// start-up. A process that never calls registerprogramhooks (a headless test or tool)
// leaves them empty, and each call site then does nothing.
#pragma once

namespace qv {

// Fills: the tick's in-game interface (window.ingamemenu), the dialogs' tick
// (dialogtick), the renderer's share of the city build and the pane event of the network
// (worldhooks), the drivetrain step and the material friction of the solver
// (physicshooks), what the sound update reads of the world (soundworld: the vehicles'
// engine and skid loops, the speakers' heads, the phones, the round's time left and the
// local human's seat), the humans' hooks (registerhumanhooks) and the event writers of the
// network's event ring (eventwriters).
void registerprogramhooks();

// The round start's window, sound, network and newspaper steps (roundhooks) and the
// account entries of the ban request (requesthooks); part of registerprogramhooks.
void registerroundhooks();

// The in-game interface as the tick runs it: the HUD's in-game menu, then the developer
// hot keys.
void ingameinterface(int player);

}  // namespace qv
