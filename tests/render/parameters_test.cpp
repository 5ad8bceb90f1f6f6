/*
 * Checks the integer parameter ids and the map that stores a QVariant under them. An id is four
 * characters packed into one int; tests pin that packing and the way back to text. A table of
 * stored values drives the typed readers and asserts that reading leaves the map as it was. The
 * remaining tests cover SetParameter(), the independence of copied maps and the key order.
 */
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"

#include <QVariantHash>
#include <gtest/gtest.h>

namespace
{

constexpr int kId = FourCharId("TSTa");

// F, i, M and O are 0x46, 0x69, 0x4D and 0x4F, so the first character lands in the top byte. The
// underscore in Clr_ stands for a blank, 0x20, which a C++ name cannot hold.
TEST(FourCharIds, PackTheFirstCharacterIntoTheMostSignificantByte)
{
    EXPECT_EQ(ParamId::FiMO, 1181306191);
    EXPECT_EQ(ParamId::FiMO, 0x46694D4F);
    EXPECT_EQ(ParamId::RndS, 0x526E6453);
    EXPECT_EQ(ParamId::PBco, 0x5042636F);
    EXPECT_EQ(ParamId::Clr_, 0x436C7220);
}

TEST(ParameterMapReaders, ReadEveryKindOfValueWithoutChangingTheMap)
{
    QVariantMap names;
    names.insert(QStringLiteral("en-us"), QStringLiteral("Soft"));
    QVariantHash hash;
    hash.insert(QStringLiteral("de-de"), QStringLiteral("Weich"));
    QVariantMap hashAsMap;
    hashAsMap.insert(QStringLiteral("de-de"), QStringLiteral("Weich"));

    struct Row
    {
        char const* name;
        bool present;
        QVariant stored;
        int asInt;
        QString asString;
        bool asBool;
        QVariantMap asMap;
    };
    // One stored value per row and what the four readers make of it; a type that does not fit
    // gives a default, not a failure. Two results are easy to misjudge: 2.6 is rounded to 3, not
    // cut to 2, and the text abc is true as a bool although it is 0 as an int.
    Row const rows[] = {
        {"absent id", false, QVariant(), 0, QString(), false, {}},
        {"present but invalid variant reads like absent", true, QVariant(), 0, QString(), false, {}},
        {"int 25", true, 25, 25, QStringLiteral("25"), true, {}},
        {"int 0", true, 0, 0, QStringLiteral("0"), false, {}},
        {"string \"42\" reads as int 42", true, QStringLiteral("42"), 42, QStringLiteral("42"), true, {}},
        {"string without a number reads as int 0",
         true,
         QStringLiteral("abc"),
         0,
         QStringLiteral("abc"),
         true,
         {}},
        {"bool true reads as int 1", true, true, 1, QStringLiteral("true"), true, {}},
        {"bool false reads as int 0", true, false, 0, QStringLiteral("false"), false, {}},
        {"double converts", true, 2.6, 3, QStringLiteral("2.6"), true, {}},
        {"stored map", true, names, 0, QString(), false, names},
        {"hash is copied into a map", true, hash, 0, QString(), false, hashAsMap},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        ParameterMap map;
        // This neighbour keeps the map non-empty in the absent row too, so the comparison with
        // before also shows damage to other entries.
        map.insert(ParamId::RndS, 7);
        if (r.present)
            map.insert(kId, r.stored);
        ParameterMap const before = map;

        EXPECT_EQ(GetIntParameter(map, kId), r.asInt);
        EXPECT_EQ(GetStringParameter(map, kId), r.asString);
        EXPECT_EQ(GetBoolParameter(map, kId), r.asBool);
        EXPECT_EQ(GetMapParameter(map, kId), r.asMap);

        EXPECT_EQ(map.contains(kId), r.present) << "a read must never insert the id";
        EXPECT_EQ(map.size(), before.size());
        EXPECT_EQ(map, before);
    }
}

TEST(ParameterMapReaders, EmptyMapStaysEmpty)
{
    ParameterMap const map;
    EXPECT_EQ(GetIntParameter(map, ParamId::FiMO), 0);
    EXPECT_TRUE(GetStringParameter(map, ParamId::FiMO).isEmpty());
    EXPECT_TRUE(GetMapParameter(map, ParamId::FiMO).isEmpty());
    EXPECT_FALSE(GetBoolParameter(map, ParamId::FiMO));
    EXPECT_TRUE(map.isEmpty());
}

TEST(SetParameter, InsertsAndReplacesWhateverTheKind)
{
    ParameterMap map;
    SetParameter(map, kId, 25);
    EXPECT_EQ(GetIntParameter(map, kId), 25);

    SetParameter(map, kId, QStringLiteral("7"));
    EXPECT_EQ(map.value(kId).userType(), QMetaType::QString) << "the string replaces the int";
    EXPECT_EQ(GetIntParameter(map, kId), 7);
    EXPECT_EQ(map.size(), 1);
}

// Copies must behave as separate values in both directions. original keeps 25 while copy moves to
// 80, and copy still holds PTbs and RndS after original is cleared.
TEST(SetParameter, WritingOneCopyLeavesTheOtherAlone)
{
    ParameterMap original;
    SetParameter(original, ParamId::PTbs, 25);
    ParameterMap copy = original;

    SetParameter(copy, ParamId::PTbs, 80);
    SetParameter(copy, ParamId::RndS, 3);
    EXPECT_EQ(GetIntParameter(original, ParamId::PTbs), 25);
    EXPECT_FALSE(original.contains(ParamId::RndS));

    SetParameter(original, ParamId::PTbs, 10);
    EXPECT_EQ(GetIntParameter(copy, ParamId::PTbs), 80);

    original.clear();
    EXPECT_TRUE(original.isEmpty());
    EXPECT_EQ(copy.size(), 2);
}

TEST(ParameterMap, IteratesInAscendingIdOrder)
{
    ParameterMap map;
    SetParameter(map, ParamId::RndS, 1);
    SetParameter(map, ParamId::FiMO, ParamId::FiOP);
    SetParameter(map, ParamId::Clr_, QStringLiteral("RGB: 255 248 227 "));
    // Inserted as RndS, FiMO, Clr_ but listed by number: 0x436C7220, 0x46694D4F, 0x526E6453.
    QList<int> const expected = {ParamId::Clr_, ParamId::FiMO, ParamId::RndS};
    EXPECT_EQ(map.keys(), expected);
}

TEST(ParameterIdToText, EndsAtTheFirstZeroByte)
{
    struct Row
    {
        char const* name;
        int id;
        QString text;
    };
    // Bytes are read from the top down and the first zero ends the text: 0x41004243 gives A and
    // drops the rest. The Latin-1 row has its top bit set and is negative as an int, so the bytes
    // must come out right despite the sign.
    Row const rows[] = {
        {"medium selector", 0x46694D4F, QStringLiteral("FiMO")},
        {"trailing blank is kept", ParamId::Clr_, QStringLiteral("Clr ")},
        {"zero id", 0, QString()},
        {"most significant byte zero", 0x00414243, QString()},
        {"second byte zero", 0x41004243, QStringLiteral("A")},
        {"third byte zero", 0x41420043, QStringLiteral("AB")},
        {"last byte zero", 0x41424300, QStringLiteral("ABC")},
        {"bytes above 127 are Latin-1", static_cast<int>(0xC4E9F6FCu),
         QString::fromUtf8("\xC3\x84\xC3\xA9\xC3\xB6\xC3\xBC")},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ParameterIdToText(r.id), r.text);
        EXPECT_EQ(ParameterIdToText(r.id).isEmpty(), r.text.isEmpty());
    }
}

TEST(ParameterIdToText, InvertsFourCharIdForEveryProductId)
{
    for (char const* text : {"FiMO", "RndS", "PBco", "PBm1", "Clr ", "BEsi", "STcl", "CVpt", "FMAF", "SEls"})
    {
        SCOPED_TRACE(text);
        // text is a plain pointer, so its characters go into an array sized like a four-letter
        // literal, closing zero included.
        char buffer[5] = {text[0], text[1], text[2], text[3], 0};
        EXPECT_EQ(ParameterIdToText(FourCharId(buffer)), QString::fromLatin1(text));
    }
}

} // namespace
