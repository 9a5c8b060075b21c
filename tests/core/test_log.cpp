/*
 * Checks how a message sent with a channel id reaches the log file, the console callback and the
 * stored message. The channel table decides the label and whether the message goes out at all, and
 * the label is written to the file and the store but not to the console. Channels, storage switch
 * and file name are static state of cDebugSystem, so the order of calls within a test matters.
 */
#include <string>

#include "core/debug_system.h"
#include "log_fixture.h"

using LogChannels = cLogTest;

TEST_F(LogChannels, LabelsFollowTheChannelTable)
{
    // Names are padded to 8 characters, so APP gets five spaces, while the 11 characters of
    // LIGHTENGINE stay whole. Ids without a registered channel are labelled UNKNOWN, and LOG_RAW
    // has no label.
    struct Case
    {
        int id;
        const char* expected;
    } cases[] = {
        {CH_APP, "[APP     ] x\n"},
        {CH_CONSOLE, "[CONSOLE ] x\n"},
        {CH_LIGHTENGINE, "[LIGHTENGINE] x\n"},
        {CH_DATA, "[DATA_   ] x\n"},
        {LOG_ERROR, "[UNKNOWN ] x\n"},
        {LOG_MEMORY, "[UNKNOWN ] x\n"},
        {LOG_SHUTDOWN, "[UNKNOWN ] x\n"},
        {3, "[UNKNOWN ] x\n"},
        {LOG_RAW, "x\n"},
    };
    for (const Case& c : cases)
    {
        // Empties the file, so the comparison sees the line of this case alone.
        cDebugSystem::Init();
        cDebugSystem::SendToLog(c.id, "x\n");
        EXPECT_EQ(LogText(), c.expected) << "channel " << c.id;
    }
}

TEST_F(LogChannels, UnknownChannelBeforeRegistrationStillLogs)
{
    cDebugSystem::CloseAllChannels();
    cDebugSystem::SendToLog(CH_APP, "early\n");
    cDebugSystem::SendToLog(LOG_MEMORY, "mem\n");
    EXPECT_EQ(LogText(), "[UNKNOWN ] early\n[UNKNOWN ] mem\n");
}

TEST_F(LogChannels, MaskAndRegistrationRules)
{
    // A registered channel with mask 0 is silent on all three outputs, unlike an unregistered id,
    // which is still logged as UNKNOWN.
    cDebugSystem::OpenChannel(CH_CONSOLE, 0);
    EXPECT_EQ(cDebugSystem::ChannelOpened(CH_CONSOLE), 0);
    cDebugSystem::EnableMsgStorage(1);
    cDebugSystem::SendToLog(CH_CONSOLE, "silent\n");
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(s_console, "");
    EXPECT_EQ(cDebugSystem::m_strMsg, "");

    // Opening does not register an id: the call is reported and the table stays as it was.
    cDebugSystem::OpenChannel(3, 31);
    EXPECT_EQ(LogText(), "[UNKNOWN ] OpenChannel called with unknown channel id 3");
    EXPECT_EQ(cDebugSystem::FindChannel(3), nullptr);

    // The first registration of an id wins, so the name stays APP.
    cDebugSystem::AddChannel(CH_APP, "OTHER");
    ASSERT_NE(cDebugSystem::FindChannel(CH_APP), nullptr);
    EXPECT_STREQ(cDebugSystem::FindChannel(CH_APP)->name, "APP");

    // A name keeps 15 characters, so the 26 letters end at O.
    cDebugSystem::AddChannel(100, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_STREQ(cDebugSystem::FindChannel(100)->name, "ABCDEFGHIJKLMNO");
    cDebugSystem::AddChannel(101, nullptr);
    EXPECT_STREQ(cDebugSystem::FindChannel(101)->name, "");
    EXPECT_EQ(cDebugSystem::ChannelOpened(101), 31);
    cDebugSystem::CloseChannel(100);
    EXPECT_EQ(cDebugSystem::FindChannel(100), nullptr);
    cDebugSystem::CloseChannel(12345);   // unknown: nothing happens
}

TEST_F(LogChannels, MessageStoreSwitching)
{
    cDebugSystem::SendToLog(CH_APP, "before\n");
    EXPECT_EQ(cDebugSystem::m_strMsg, "");
    cDebugSystem::EnableMsgStorage(1);
    cDebugSystem::SendToLog(CH_APP, "one\n");
    cDebugSystem::SendToLog(LOG_RAW, "\n");
    cDebugSystem::EnableMsgStorage(1);   // already on: keeps the text
    EXPECT_EQ(cDebugSystem::m_strMsg, "[APP     ] one\n\n");
    // Switching storage off also drops the text kept so far.
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_EQ(cDebugSystem::m_strMsg, "");
    cDebugSystem::SendToLog(CH_APP, "after\n");
    EXPECT_EQ(cDebugSystem::m_strMsg, "");
}

TEST_F(LogChannels, LongMessageIsWholeInFileAndCutElsewhere)
{
    std::string text(600, 'a');
    cDebugSystem::EnableMsgStorage(1);
    cDebugSystem::SendToLog(LOG_RAW, "%s", text.c_str());
    EXPECT_EQ(LogText(), text);
    // The console and the store get 511 characters, the most a 512-byte buffer holds beside its
    // terminator.
    EXPECT_EQ(s_console, std::string(511, 'a'));
    EXPECT_EQ(cDebugSystem::m_strMsg, std::string(511, 'a'));
}

TEST_F(LogChannels, ConsoleGetsTheMessageWithoutLabel)
{
    cDebugSystem::SendToLog(CH_INPUT, "key %d\n", 41);
    EXPECT_EQ(s_console, "key 41\n");
    EXPECT_EQ(LogText(), "[INPUT   ] key 41\n");

    cDebugSystem::ConsoleCallBack = nullptr;   // cleared by a host: the other outputs go on
    cDebugSystem::SendToLog(CH_INPUT, "key %d\n", 42);
    EXPECT_EQ(LogText(), "[INPUT   ] key 41\n[INPUT   ] key 42\n");
}

TEST_F(LogChannels, InitEmptiesTheFileAndSetLogFileDoesNot)
{
    cDebugSystem::SendToLog(CH_APP, "a\n");
    std::string other = m_dir + "/other.log";
    cDebugSystem::SetLogFile(other.c_str());
    cDebugSystem::SendToLog(CH_APP, "b\n");
    EXPECT_EQ(ReadWholeFile(other), "[APP     ] b\n");
    EXPECT_EQ(LogText(), "[APP     ] a\n");
    // Init acts on the file set last, so it is other.log that reads as empty now.
    cDebugSystem::Init();
    EXPECT_EQ(ReadWholeFile(other), "");
}
