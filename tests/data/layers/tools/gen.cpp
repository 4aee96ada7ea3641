// Writes a source file; the directives in its strings are not its own.
#include "low/a.h"

#include <cstdio>

int main()
{
    std::fputs("#include \"high/b.h\"\n"
               R"(#include "high/b.h")"
               "\n",
               stdout);
    return static_cast<int>(lowValue()) - 1;
}
