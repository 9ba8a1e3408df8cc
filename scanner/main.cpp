#include "scanner/scanner_main.h"

// The process entry: the arguments already arrive as UTF-8 on this system.
int main(int count, char** arguments)
{
    return velmora::scannerMain(count, arguments);
}
