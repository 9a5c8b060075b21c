// The code generator and the finishing steps, checked as final code.
#include "script_codegen_fixture.h"

namespace {

using ScriptCodeGen = cCodeGenTest;

}   // namespace

TEST_F(ScriptCodeGen, Explore)
{
    ASSERT_EQ(Build({"int f(int a) { int x; x = a; for (x = 0; x < 3; x++) { if (x == 2) break; continue; } return x; }\n"
                     "class C extends cBaseClass { int m; string s; void Update(float t) { m = 1; s = \"hi\"; } state S { void Draw() { m = 2; } } }\n"}), 1) << Logged();
    printf("%s", Listing().c_str());
    printf("---\n%s", Function("f").c_str());
}
