#pragma once
// Small valid script sources: the parser's golden trees, the mutation run
// and the fuzzing seeds start from them.
#include <string>
#include <vector>

// A class with members, a managed variable, an access label, a hook, a
// state with an extends, final and latent functions and reference
// parameters; an include, a forward declaration and a global function.
inline const char* const kScrSourceClass =
    "class Ship extends cBaseClass\n"
    "{\n"
    "    int speed, hull[3];\n"
    "    Ship other<managed>, spare;\n"
    "    public:\n"
    "    void Update(float dt) { speed += 1; }\n"
    "    state Flying extends Idle\n"
    "    {\n"
    "        private:\n"
    "        int Land(int& count, Ship& dock) final { return count; }\n"
    "        void Wait() latent { }\n"
    "    }\n"
    "}\n"
    "include \"common.scr\"\n"
    "class Later;\n"
    "tVect3 Go(string name, bool on) { }\n";

// Every statement.
inline const char* const kScrSourceStatements =
    "void F()\n"
    "{\n"
    "    break; continue; breakpoint;\n"
    "    do x++; while (x < 3)\n"
    "    for (i = 0; i < 3; i++) ;\n"
    "    if (a) b = 1; else { c = 2; }\n"
    "    return;\n"
    "    return 1;\n"
    "    setstate(Fly);\n"
    "    invalidate(o);\n"
    "    setidx(o, 2);\n"
    "    settarget(o);\n"
    "    sprintf(s, \"%d\", 1);\n"
    "    sscanf(s, \"%d\", n);\n"
    "    switch (n) { case 1 or 2: x = 1; case 3: ; default: y(); }\n"
    "    switch$ (s) { case \"a\": ; }\n"
    "    trace(\"x\");\n"
    "    while (x) x--;\n"
    "    obj.Run();\n"
    "    int local;\n"
    "    a.b[1] = c[2];\n"
    "}\n";

// Expressions, constants, comments and escapes.
inline const char* const kScrSourceExpressions =
    "/* a block\n   comment */\n"
    "float Mix(float a, float b) // a line comment\n"
    "{\n"
    "    tVect2 v; string s;\n"
    "    s = caps(\"a\\tb\\x41\\c3\") + left(s, 2) + mid(s, 1, 2);\n"
    "    x = a + b * c - -d / (e % 3) << 2 >> 1;\n"
    "    y = a < b && b <= c || !(c >= d) && a != b && a ~= b && a == b;\n"
    "    z = a ? b : c ? 0x1F : 1.5e3;\n"
    "    n = abs(a) + atan(a) + clamp(a, 0, 1) + cos(a) + exp(a) + log(a) + len(s) + min(a, b) + max(a, b);\n"
    "    n = rand() + right(s, 1) + sin(a) + sqrt(a) + strin(s, \"b\") + atoi(s) + atof(s) + tan(a);\n"
    "    q = isvalid(o) && getidx(o.p) > 0 && 'c' == 'd' && true != false;\n"
    "    m = alloc(8); m |= 1; m &= 2; m ^= 3; m <<= 1; m >>= 1; m %= 5; m *= 2; m /= 2; m -= 1;\n"
    "    obj.list[2].Run(1, 2.5, \"x\");\n"
    "    return a + b = c;\n"
    "}\n";

// Classes that extend each other, with instances and states.
inline const char* const kScrSourceClasses =
    "include \"base.scr\"\n"
    "class Base extends cBaseClass\n"
    "{\n"
    "    Ship ship<instance>;\n"
    "    private:\n"
    "    int Count(int n) { int i; for (i = 0; i < n; i++) { if (i == 3) break; else continue; } return i; }\n"
    "    state Idle { void Begin() { setstate(Busy); } }\n"
    "    state Busy extends Idle { void Update(float t) latent { Pause(1.0); settarget(ship); } }\n"
    "}\n"
    "class Ship extends Base { tVect3 where; void Init() { where = Where(); } }\n"
    "void Main() { Ship s<managed>; s.Count(3); invalidate(s); }\n";

inline std::vector<std::string> ScrTestSources()
{
    return {kScrSourceClass, kScrSourceStatements, kScrSourceExpressions, kScrSourceClasses};
}
