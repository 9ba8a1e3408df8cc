#include <cstdio>

// The scanner inspects one plug-in module per run; until the scan itself is
// built, every command line is refused as a usage error.
int main (int, char**)
{
    std::fputs ("Usage: velmora_plugin_scanner --scan <format> <module> <result>\n", stderr);
    return 64;
}
