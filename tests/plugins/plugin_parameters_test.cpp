// The plug-in's parameter block and text conversion.
#include "plugins/photoshop/PluginParameters.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{

// Checks the plug-in's parameter block byte by byte, and the conversion between UTF-8 and UTF-16
// text. The helpers build records by hand, without the flattening code, so the expected bytes are
// an independent statement of the layout. The tests flatten maps and compare bytes, read blocks
// back into maps, and feed in damaged or unknown records to pin down where reading stops and where
// it goes on.
std::vector<char> Bytes(std::initializer_list<int> values)
{
    std::vector<char> out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

// Copies the integer in the machine's own byte order. The payloads written out below put the low
// byte first, so the expectations hold on a little-endian machine.
void AppendInt(std::vector<char>& block, int32_t v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    block.insert(block.end(), b, b + 4);
}

// One raw record: key, length, tag and the payload bytes as given.
std::vector<char> Record(int32_t key, int32_t length, int tag, std::vector<char> const& payload)
{
    // The length is written as given and never compared with the payload size, which lets the
    // damage cases declare lengths that don't fit.
    std::vector<char> r;
    AppendInt(r, key);
    AppendInt(r, length);
    r.push_back(char(tag));
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

TEST(PluginParameterBlock, TwoControlKeysFlattenTo26BytesInSignedKeyOrder)
{
    PluginParameterMap map;
    map[parameter_keys::kOutputOnNewLayer] = int32_t(1);
    map[parameter_keys::kSuppressFinalRendering] = false;
    std::vector<char> const block = FlattenPluginParameters(map);
    // Each record is 4 bytes of key, 4 of length, 1 of tag and 4 of payload, so 13 bytes, and two
    // make 26. A bool takes four payload bytes, like an int, and only its tag 3 tells it from tag
    // 2.
    std::vector<char> expected = Record(PluginKey("Jzsf"), 4, 3, Bytes({0, 0, 0, 0}));
    std::vector<char> const second = Record(PluginKey("NLnl"), 4, 2, Bytes({1, 0, 0, 0}));
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_EQ(block.size(), 26u);
    EXPECT_EQ(block, expected);

    // Signed order: a key with the top bit set comes before every positive one.
    PluginParameterMap signedKeys{{int32_t(0x80000001u), int32_t(5)}, {1, int32_t(6)}};
    std::vector<char> const ordered = FlattenPluginParameters(signedKeys);
    int32_t first = 0;
    std::memcpy(&first, ordered.data(), 4);
    EXPECT_EQ(first, int32_t(0x80000001u));
}

TEST(PluginParameterBlock, RecordsOfEachTypeAndTheLow32BitsOfA64BitInteger)
{
    struct Case
    {
        PluginParameterValue value;
        std::vector<char> record;
    };
    double const half = 0.5;
    std::vector<char> doubleBytes(8);
    std::memcpy(doubleBytes.data(), &half, 8);
    // Text counts its closing NUL in the length, so "abc" has length 4 and the empty text length
    // 1. The 64-bit case keeps 0x87654321, whose top byte 0x87 is -121 as a signed char.
    Case const cases[] = {
        {std::string("abc"), Record(7, 4, 0, Bytes({'a', 'b', 'c', 0}))},
        {half, Record(7, 8, 1, doubleBytes)},
        {true, Record(7, 4, 3, Bytes({1, 0, 0, 0}))},
        {int32_t(-2), Record(7, 4, 2, Bytes({-2, -1, -1, -1}))},
        {int64_t(0x1234567887654321), Record(7, 4, 2, Bytes({0x21, 0x43, 0x65, -121}))},
        {std::string(), Record(7, 1, 0, Bytes({0}))},
    };
    for (auto const& c : cases)
        EXPECT_EQ(FlattenPluginParameters({{7, c.value}}), c.record) << c.value.index();

    // Back again: the 64-bit value returns as its low half, the empty text stays.
    PluginParameterMap const map{
        {1, std::string("x")}, {2, 2.25}, {3, int64_t(0x100000005)}, {4, true}, {5, std::string()}};
    // The block has no 64-bit type, so 0x100000005 loses its upper half and comes back as an
    // int32_t 5.
    PluginParameterMap const read = UnflattenPluginParameters(FlattenPluginParameters(map));
    PluginParameterMap const expected{
        {1, std::string("x")}, {2, 2.25}, {3, int32_t(5)}, {4, true}, {5, std::string()}};
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(FlattenPluginParameters({}).empty());
    EXPECT_TRUE(UnflattenPluginParameters({}).empty());
}

TEST(PluginParameterBlock, DamagedRecordsEndTheReadWithWhatCameBefore)
{
    std::vector<char> const good = Record(1, 4, 2, Bytes({9, 0, 0, 0}));
    struct Case
    {
        char const* what;
        std::vector<char> tail;
        bool last = false; // nothing may follow (the damage is the block's end)
    };
    // Cases marked last would change meaning if bytes followed: the declared length 5 would borrow
    // its fifth byte from the next record, and the cut header, 5 of its 9 bytes, would be
    // completed by it.
    Case const cases[] = {
        {"negative length", Record(2, -9, 2, Bytes({7, 0, 0, 0}))},
        {"length past the end", Record(2, 5, 2, Bytes({7, 0, 0, 0})), true},
        {"int shorter than 4", Record(2, 2, 2, Bytes({7, 0}))},
        {"bool shorter than 4", Record(2, 3, 3, Bytes({1, 0, 0}))},
        {"double shorter than 8", Record(2, 4, 1, Bytes({0, 0, 0, 0}))},
        {"text without NUL", Record(2, 3, 0, Bytes({'a', 'b', 'c'}))},
        {"text of length 0", Record(2, 0, 0, {})},
        {"cut header", Bytes({2, 0, 0, 0, 4}), true},
    };
    for (auto const& c : cases)
    {
        std::vector<char> block = good;
        block.insert(block.end(), c.tail.begin(), c.tail.end());
        // A sound record after the damaged one must not be reached either.
        std::vector<char> const later = Record(3, 4, 2, Bytes({5, 0, 0, 0}));
        if (!c.last)
            block.insert(block.end(), later.begin(), later.end());
        PluginParameterMap const read = UnflattenPluginParameters(block);
        EXPECT_EQ(read, (PluginParameterMap{{1, int32_t(9)}})) << c.what;
    }
}

TEST(PluginParameterBlock, UnknownTagsAreSteppedOverAndLaterRecordsReplaceEarlierOnes)
{
    // Tag 7 is skipped by its length of 6, key 1 goes from 1 to 2, and the text of key 4 ends at
    // its first NUL although its length covers "xy" too.
    std::vector<char> block = Record(1, 4, 2, Bytes({1, 0, 0, 0}));
    for (auto const& r : {Record(2, 6, 7, Bytes({1, 2, 3, 4, 5, 6})), Record(1, 4, 2, Bytes({2, 0, 0, 0})),
                          Record(4, 6, 0, Bytes({'h', 'i', 0, 'x', 'y', 0}))})
        block.insert(block.end(), r.begin(), r.end());
    PluginParameterMap const read = UnflattenPluginParameters(block);
    EXPECT_EQ(read, (PluginParameterMap{{1, int32_t(2)}, {4, std::string("hi")}}));
}

TEST(PluginParameterText, UnicodeRoundTripAndRefusals)
{
    // The literal is split because a hex escape takes every hex digit after it: the "e" would
    // otherwise join \x9F.
    std::string const text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC \xF0\x9F\x8E\xA8";
    std::vector<uint16_t> const units = Utf8ToUnicode(text);
    // The last character, U+1F3A8, needs a surrogate pair: less 0x10000 it is 0xF3A8, whose upper
    // bits 0x3C give 0xD83C and lower ten bits 0x3A8 give 0xDFA8.
    EXPECT_EQ(units, (std::vector<uint16_t>{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x20AC, ' ', 0xD83C, 0xDFA8}));
    EXPECT_EQ(UnicodeToUtf8(units), text);
    // A lead byte without its continuation refuses the whole text, so the valid "bad " is not
    // returned either. An unpaired surrogate does the same the other way. Since empty input also
    // gives an empty result, emptiness alone doesn't tell a caller that the conversion failed.
    EXPECT_TRUE(Utf8ToUnicode("bad \xC3").empty());
    EXPECT_TRUE(UnicodeToUtf8({'a', 0xD800, 'b'}).empty());
    EXPECT_TRUE(Utf8ToUnicode("").empty());
}

} // namespace
