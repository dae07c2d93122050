// Attaching the virtual game controllers of --virtual-pad.
#pragma once

// Attaches count virtual joysticks of the game-controller kind (6 axes, 21 buttons, no
// hats), opens each, logs "VIRTUAL PAD", keeps the opened ones in virtual_pads and hands
// each device index to open_gamepad when it is set.
void attach_virtual_pads(int count, void (*open_gamepad)(int device_index));
