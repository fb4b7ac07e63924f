#include <iostream>

#include <tarnlib/sstring.h>

int main() {
    TarnLib301::SWCharString s(u"QUIXLIB CONSUMER OK");
    s.MakeLowerCase();
    std::cout << s.toUtf8() << "\n";
    return 0;
}
