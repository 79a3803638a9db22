// The main panel's navigation: parameter-panel selection, the recorder
// window toggle, and the serial port selector.
#pragma once

namespace mx12 {

// Fills the port selector with the ports there are now, each with the device
// it stands for, and shows the port in use.
void ShowPortDevices();

int CC_DropDCom(int panel, int control, int event, void* callbackData);
int CC_Select_CHA(int panel, int control, int event, void* callbackData);
int CC_Select_CHB(int panel, int control, int event, void* callbackData);
int CC_Select_COM(int panel, int control, int event, void* callbackData);
int CC_TOGBTNparaII(int panel, int control, int event, void* callbackData);
int CC_POPUP(int panel, int event, void* callbackData);

} // namespace mx12
