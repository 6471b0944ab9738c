// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "input/input.h"
#include "objects/objects.h"

void Input_ServeObjects() {
    Objects_Host.IO_Current_Button.Fill(&IO_Current_Button);
    Objects_Host.IO_Set_Current_Button.Fill(&IO_Set_Current_Button);
    Objects_Host.IO_Last_Button.Fill(&IO_Last_Button);
    Objects_Host.IO_Set_Last_Button.Fill(&IO_Set_Last_Button);
    Objects_Host.IO_Current_Key.Fill(&IO_Current_Key);
    Objects_Host.IO_Set_Current_Key.Fill(&IO_Set_Current_Key);
    Objects_Host.IO_Last_Key.Fill(&IO_Last_Key);
    Objects_Host.IO_Set_Last_Key.Fill(&IO_Set_Last_Key);
    Objects_Host.IO_Last_Char.Fill(&IO_Last_Char);
    Objects_Host.IO_Set_Last_Char.Fill(&IO_Set_Last_Char);
    Objects_Host.IO_Get_Keyboard_String.Fill(&IO_Get_Keyboard_String);
    Objects_Host.IO_Set_Keyboard_String.Fill(&IO_Set_Keyboard_String);
    Objects_Host.IO_Button_Down.Fill(&IO_Button_Down);
    Objects_Host.IO_Button_Released.Fill(&IO_Button_Released);
    Objects_Host.IO_Clear.Fill(&IO_Clear);
}
