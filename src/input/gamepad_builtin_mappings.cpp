// The built-in mapping lines, loaded at every registration before the game's
// own "gamecontrollerdb.txt" and the environment's line, so that both of
// those win a lookup. The rows are Linux rows of the public community game
// controller database (zlib licence: the rows may be used and redistributed
// freely, provided their origin is not misrepresented).
#include "input/gamepad_mapping.h"

const char BuiltinGamepadMappings[] =
    "# Windows - DINPUT\n"
    "# Linux\n"
    "030000005e0400008e02000014010000,X360 Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
    "dpup:h0.1,guide:b8,leftshoulder:b4,leftstick:b9,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b10,righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Linux,\n"
    "030000005e040000a102000007010000,X360 Wireless Controller,a:b0,b:b1,back:b6,dpdown:b14,dpleft:b11,"
    "dpright:b12,dpup:b13,guide:b8,leftshoulder:b4,leftstick:b9,lefttrigger:a2,leftx:a0,lefty:a1,"
    "rightshoulder:b5,rightstick:b10,righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Linux,\n";
