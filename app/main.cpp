/*
 * Program entry: passes argc and argv to WinMain and returns its status.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
    return mx12::WinMain(argc, argv);
}
