// Services of rooms, layers and views that the runner core calls.
#pragma once

// Registers the camera and view builtins (start-up).
void Camera_RegisterFunctions();
// Registers the layer, tilemap and tile builtins.
void Layer_RegisterFunctions();
// Frees every room and resets the frame counter to 0 (shutdown).
void Room_Shutdown();
