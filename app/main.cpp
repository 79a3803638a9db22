#include "app/app_state.h"

int main(int argc, char** argv) {
    return mx12::WinMain(argc, argv);
}
