// Query accounting: log-in stack, counting of the world's queries and the reports.
#include "world_test_support.h"

namespace
{
// Drives the query accounting that all worlds share through the static members of cBspTree: a
// stack of logged-in users, and login and query counts for each user. Log-ins push and log-outs
// pop, and a query is charged to whoever is on top, so the tests unwind in reverse order. The
// state is static, so a new tree is made before each test to start from zero, which lets the tests
// compare absolute counts. Refusals and reports are read back from the log text.
class cBspUsersTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        m_world = new cBspTree;   // Init clears the accounting
    }
    void TearDown() override
    {
        delete m_world;
        cWorldTest::TearDown();
    }
    cBspTree* m_world = nullptr;
};

TEST_F(cBspUsersTest, NestedLogInsAndAWrongLogOut)
{
    cBspTree::LogIn(BSP_USER_PHYSICS);
    cBspTree::LogIn(BSP_USER_AI);
    cBspTree::LogOut(BSP_USER_PHYSICS);
    // A log-out must name the user on top of the stack. PHYSICS is logged in here but lies under
    // AI, so its request is refused and the depth stays 2.
    EXPECT_NE(LogText().find("invalid logout attempted by PHYSICS; current login AI !!!"), std::string::npos);
    EXPECT_EQ(cBspTree::user, BSP_USER_AI);
    EXPECT_EQ(cBspTree::userStackPtr, 2);
    cBspTree::LogOut(BSP_USER_AI);
    EXPECT_EQ(cBspTree::user, BSP_USER_PHYSICS);
    cBspTree::LogOut(BSP_USER_PHYSICS);
    EXPECT_EQ(cBspTree::user, BSP_USER_ANONYMOUS);
    EXPECT_EQ(cBspTree::userStackPtr, 0);
    // Logins count accepted log-ins and are not lowered by log-outs, so both users still show 1
    // after the stack is empty.
    EXPECT_EQ(cBspTree::users[BSP_USER_PHYSICS].logins, 1);
    EXPECT_EQ(cBspTree::users[BSP_USER_AI].logins, 1);
}

TEST_F(cBspUsersTest, BadIdsOverrunAndUnderrunAreRefused)
{
    cBspTree::LogIn(BSP_USER_LIGHT);
    for (int bad : {-1, 8, 1 << 20})
        cBspTree::LogIn(bad);
    EXPECT_EQ(CountOf(LogText(), "invalid login attempted"), 3);
    EXPECT_EQ(cBspTree::user, BSP_USER_LIGHT);
    EXPECT_EQ(cBspTree::userStackPtr, 1);

    // LIGHT already holds one entry, so starting at 1 fills the stack exactly. The same user may
    // be pushed repeatedly, and each push takes an entry of its own.
    for (int i = 1; i < BSP_USER_STACK; ++i)
        cBspTree::LogIn(BSP_USER_SOUND);
    EXPECT_EQ(cBspTree::userStackPtr, BSP_USER_STACK);
    cBspTree::LogIn(BSP_USER_AI);
    EXPECT_NE(LogText().find("login of AI refused"), std::string::npos);
    EXPECT_EQ(cBspTree::user, BSP_USER_SOUND);
    EXPECT_EQ(cBspTree::userStackPtr, BSP_USER_STACK);
    // A log-in refused for lack of room must not reach the login statistics either.
    EXPECT_EQ(cBspTree::users[BSP_USER_AI].logins, 0);

    // Every nested SOUND log-in needs its own log-out before LIGHT is on top again.
    for (int i = 1; i < BSP_USER_STACK; ++i)
        cBspTree::LogOut(BSP_USER_SOUND);
    cBspTree::LogOut(BSP_USER_LIGHT);
    EXPECT_EQ(cBspTree::user, BSP_USER_ANONYMOUS);
    // Empty stack: even the current anonymous user cannot pop.
    cBspTree::LogOut(BSP_USER_ANONYMOUS);
    EXPECT_NE(LogText().find("invalid logout attempted by ANONYMOUS; current login ANONYMOUS"), std::string::npos);
    EXPECT_EQ(cBspTree::userStackPtr, 0);
    EXPECT_EQ(cBspTree::user, BSP_USER_ANONYMOUS);
}

TEST_F(cBspUsersTest, QueriesCountForTheCurrentUser)
{
    const std::string path = Path("two.bsp");
    Generate("two.bsp");
    ASSERT_EQ(m_world->Load(path.c_str(), BSP_LOAD_SHADERS | BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 0), 1) << LogText();
    // Nobody logged in: the anonymous user.
    m_world->GetLeaf(tVect3(0, 0, 0));
    EXPECT_EQ(cBspTree::users[BSP_USER_ANONYMOUS].queries[BSP_QUERY_GET_LEAF], 1);
    cBspTree::LogIn(BSP_USER_SHOOT);
    m_world->GetZone(tVect3(1e6f, 0, 0));   // outside the map: counted all the same
    EXPECT_EQ(cBspTree::users[BSP_USER_SHOOT].queries[BSP_QUERY_GET_ZONE], 1);
    EXPECT_EQ(cBspTree::users[BSP_USER_SHOOT].queries[BSP_QUERY_GET_LEAF], 1) << "GetZone counts its GetLeaf";
    cBspTree::LogOut(BSP_USER_SHOOT);
}

TEST_F(cBspUsersTest, ReportsShowSharesAndDeltas)
{
    cBspTree::LogIn(BSP_USER_PHYSICS);
    for (int i = 0; i < 3; ++i)
        cBspTree::CountQuery(BSP_QUERY_LEAFS_IN_BOUND);
    cBspTree::LogIn(BSP_USER_AI);
    cBspTree::CountQuery(BSP_QUERY_LEAFS_IN_BOUND);
    m_world->UsersReport();
    const std::string report = LogText();
    EXPECT_NE(report.find("=========== bsp users report ==========\n"), std::string::npos);
    EXPECT_NE(report.find(" *** LeafsInBound() = 4\n"), std::string::npos) << report;
    // PHYSICS made 3 of the 4 counted queries and AI made 1, hence 75% and 25%.
    EXPECT_NE(report.find("\tPHYSICS = 75.00%\n"), std::string::npos);
    EXPECT_NE(report.find("\tAI = 25.00%\n"), std::string::npos);
    EXPECT_NE(report.find(" log sessions:\n"), std::string::npos);
    EXPECT_NE(report.find(" PHYSICS = 1\n"), std::string::npos);
    // Query kinds nobody used and users without activity are left out of the report.
    EXPECT_EQ(report.find("CollSurfsInBound()"), std::string::npos);
    EXPECT_EQ(report.find("ANONYMOUS"), std::string::npos);

    cBspTree::DeltaUsersReport();
    // The first delta report has set the baseline. Marking the log after it keeps its text out of
    // the search below.
    const size_t mark = LogSize();
    for (int i = 0; i < 5; ++i)
        m_world->GetLeaf(tVect3(0, 0, 0));
    cBspTree::DeltaUsersReport();
    const std::string second = LogTextFrom(mark);
    EXPECT_NE(second.find("LOG:"), std::string::npos);
    EXPECT_NE(second.find("  GetLeaf()=5"), std::string::npos) << second;
    // The four earlier queries belong to the previous delta, so this kind now shows 0. It is still
    // listed because its total is not zero, unlike CollSurfsInBound.
    EXPECT_NE(second.find("  LeafsInBound()=0"), std::string::npos) << second;
    EXPECT_EQ(second.find("CollSurfsInBound()"), std::string::npos);
    cBspTree::LogOut(BSP_USER_AI);
    cBspTree::LogOut(BSP_USER_PHYSICS);
}
}   // namespace
