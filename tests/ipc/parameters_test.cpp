/*
 * Checks how a map of integer keys and variant values becomes a flat block of records and is read
 * back. The writing side is compared with blocks spelled out byte by byte, and the reading side is
 * fed blocks put together by hand, including cut and inconsistent ones. Small helpers build those
 * blocks from header and payload pieces. The last test runs the codec that works without Qt types
 * against the Qt one, so that both keep to one format.
 */
#include "ipc/parameters/ParameterBlock.h"
#include "ipc/parameters/ParameterMap.h"

#include <QColor>
#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>

namespace
{

// Takes int so that values above 127 can be listed without a narrowing error; the cast keeps the
// low eight bits.
std::vector<char> Bytes(std::initializer_list<int> values)
{
    std::vector<char> bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

/// A record header: key, length and tag, in the machine's byte order.
std::vector<char> Header(int32_t key, int32_t length, uint8_t tag)
{
    // Four bytes of key, four of length and one of tag, with no padding before the payload. Length
    // counts the payload alone.
    std::vector<char> bytes(9);
    std::memcpy(bytes.data(), &key, 4);
    std::memcpy(bytes.data() + 4, &length, 4);
    bytes[8] = static_cast<char>(tag);
    return bytes;
}

std::vector<char> Join(std::initializer_list<std::vector<char>> parts)
{
    std::vector<char> all;
    for (auto const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(ParameterBlockTest, RecordsHaveTheLayoutOfTheProtocol)
{
    // Key 1, length 4, tag 2 and the value 7 make 9 + 4 = 13 bytes. The literal lists have the low
    // byte first.
    EXPECT_EQ(FlattenParameters({{1, 7}}), Bytes({1, 0, 0, 0, 4, 0, 0, 0, 2, 7, 0, 0, 0}));
    // The length of a text includes its closing NUL, so "abc" counts as 4.
    EXPECT_EQ(FlattenParameters({{2, QString("abc")}}),
              Bytes({2, 0, 0, 0, 4, 0, 0, 0, 0, 0x61, 0x62, 0x63, 0}));
    // A boolean takes four payload bytes, just like an integer, and only the tag tells them apart.
    EXPECT_EQ(FlattenParameters({{3, true}}), Bytes({3, 0, 0, 0, 4, 0, 0, 0, 3, 1, 0, 0, 0}));
    std::vector<char> const real = FlattenParameters({{4, 0.5}});
    // 9 header bytes and 8 bytes of double.
    ASSERT_EQ(real.size(), 17u);
    EXPECT_EQ(std::vector<char>(real.begin(), real.begin() + 9), Header(4, 8, 1));
    double value = 0;
    std::memcpy(&value, real.data() + 9, 8);
    EXPECT_EQ(value, 0.5);

    // Other types give no record; the size counts only the others. Keys go in ascending order.
    QMap<int, QVariant> mixed;
    mixed.insert(9, QColor(1, 2, 3));
    mixed.insert(8, QVariantList{1, 2});
    mixed.insert(7, QStringList{"a"});
    // An unsigned value is a variant type of its own and is dropped, although it would fit an
    // integer record.
    mixed.insert(6, 7u);
    mixed.insert(5, 7);
    mixed.insert(1, 7);
    // Of the six entries only keys 1 and 5 hold a plain int. They were inserted as 5 then 1, yet
    // come out sorted because the map is ordered by key.
    EXPECT_EQ(FlattenParameters(mixed), Join({FlattenParameters({{1, 7}}), FlattenParameters({{5, 7}})}));

    EXPECT_TRUE(FlattenParameters({}).empty());
    EXPECT_TRUE(UnflattenParameters({}).isEmpty());
}

TEST(ParameterBlockTest, MapsComeBackWithTheirKeysTypesAndValues)
{
    QMap<int, QVariant> map;
    map.insert(1181306704, 42);
    map.insert(-5, 2.718281828459045);
    map.insert(0, false);
    map.insert(1, true);
    map.insert(77, QString::fromUtf8("Factory: \xc3\x96l \xe2\x80\x94 Soft"));
    map.insert(78, QString());
    QMap<int, QVariant> const back = UnflattenParameters(FlattenParameters(map));
    EXPECT_EQ(back, map);
    // Comparing variants may convert between types, so equal maps alone would not prove that a
    // boolean came back as a boolean.
    for (int key : map.keys())
        EXPECT_EQ(back.value(key).userType(), map.value(key).userType()) << key;
}

TEST(ParameterBlockTest, ReadingFollowsTheRecordsAndNeverPassesTheEnd)
{
    std::vector<char> const seven = FlattenParameters({{1, 7}});
    std::vector<char> const eight = FlattenParameters({{2, 8}});
    struct Case
    {
        char const* what;
        std::vector<char> block;
        QMap<int, QVariant> expected;
    };
    // A header is used only when all 9 bytes are there, and a payload only when its whole length
    // is; otherwise reading stops and keeps what came before. In the longer integer record, 4 of
    // the 6 payload bytes give the value 5, and the reader still moves on by 6 to find key 2. A
    // text loses its last byte, taken as the terminator, which is why "abc" without a NUL reads as
    // "ab".
    std::vector<Case> const cases = {
        // A tag above 3 skips its 9 header bytes only: its payload is read as the next record.
        {"tag 7 holding a record", Join({Header(5, 13, 7), seven}), {{1, 7}}},
        {"tag 255 with a huge length", Join({Header(5, -1, 255), seven}), {{1, 7}}},
        {"later record of a key wins", Join({seven, FlattenParameters({{1, 9}})}), {{1, 9}}},
        {"header cut short", Join({seven, Header(2, 4, 2)}), {{1, 7}}},
        {"8 bytes only", std::vector<char>(seven.begin(), seven.begin() + 8), {}},
        {"payload cut short", Join({seven, std::vector<char>(eight.begin(), eight.end() - 1)}), {{1, 7}}},
        {"negative length ends the reading", Join({Header(3, -9, 2), seven}), {}},
        {"length just past the end", Join({Header(3, 5, 0), Bytes({'a', 'b', 'c', 0})}), {}},
        // Values are read inside their own record only; a too short one is skipped whole.
        {"real of 4 bytes", Join({Header(3, 4, 1), Bytes({0, 0, 0, 0}), eight}), {{2, 8}}},
        {"integer of 0 bytes", Join({Header(3, 0, 2), eight}), {{2, 8}}},
        {"boolean of 3 bytes", Join({Header(3, 3, 3), Bytes({1, 1, 1}), eight}), {{2, 8}}},
        {"boolean of 2", Join({Header(3, 4, 3), Bytes({2, 0, 0, 0})}), {{3, true}}},
        {"longer integer record",
         Join({Header(3, 6, 2), Bytes({5, 0, 0, 0, 9, 9}), eight}),
         {{3, 5}, {2, 8}}},
        {"empty text", Join({Header(3, 0, 0), eight}), {{3, QString()}, {2, 8}}},
        {"text without its NUL", Join({Header(3, 3, 0), Bytes({'a', 'b', 'c'})}), {{3, QString("ab")}}},
        {"text up to an inner NUL",
         Join({Header(3, 5, 0), Bytes({'a', 0, 'c', 'd', 0})}),
         {{3, QString("a")}}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UnflattenParameters(c.block), c.expected);
    }
}

TEST(ParameterBlockTest, QtFreeCodecWritesTheSameBlock)
{
    std::vector<char> block;
    ParameterValue text;
    text.type = ParameterValue::Type::Text;
    text.text = "abc";
    AppendParameterRecord(block, 2, text);
    ParameterValue integer;
    // The type is not set here: a fresh ParameterValue is written as an integer record.
    integer.integer = 7;
    AppendParameterRecord(block, 5, integer);
    EXPECT_EQ(block, FlattenParameters({{2, QString("abc")}, {5, 7}}));

    std::vector<std::pair<int32_t, std::string>> seen;
    ReadParameterRecords(block.data(), block.size(),
                         [&](int32_t key, ParameterValue const& v) { seen.emplace_back(key, v.text); });
    // The integer record reports an empty text, so nothing carries over from the text record
    // before it.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{{2, "abc"}, {5, ""}}));
}

} // namespace
