/*
 * Checks the binary form of the IPC messages by building them in memory and looking at their raw
 * bytes, with no channel or second process involved. The first tests tie message types to their
 * selector numbers and requests to the type of their reply. The later ones write a field through
 * its helper, read it back through the matching one, and look at the neighbouring field or the
 * bytes to see that nothing spilled over. Since both ends of a link must agree on these numbers
 * and offsets, a failure here means a changed protocol.
 */
#include "ipc/messages/Messages.h"

#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace
{

// Copies the object representation, so a test can compare offsets and padding that field access
// would hide. The copy stays valid after the message is changed or gone.
template <class Message> std::vector<unsigned char> BytesOf(Message const& m)
{
    unsigned char const* p = reinterpret_cast<unsigned char const*>(&m);
    return std::vector<unsigned char>(p, p + sizeof m);
}

// The selector is checked twice, as the type's constant and as the value the constructor stored,
// because the two could drift apart.
template <class Message> void ExpectFreshMessage(int32_t selector, char const* what)
{
    SCOPED_TRACE(what);
    Message const m;
    EXPECT_EQ(Message::kSelector, selector);
    EXPECT_EQ(m.base.selector, selector);
    // Everything but the selector goes out as zeros.
    std::vector<unsigned char> const bytes = BytesOf(m);
    // The selector takes the first four bytes, so the comparison starts at offset 4. It runs over
    // the raw bytes, so a field or padding byte left uninitialised would show here too.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 4, bytes.end()),
              std::vector<unsigned char>(sizeof m - 4, 0));
}

// The macro exists for #type, which puts the message's name into the failure trace; a template
// alone has no such text.
#define EXPECT_FRESH(type, selector) ExpectFreshMessage<type>(selector, #type)

// The numbers are written out instead of taken from the enumeration, so renumbering a selector
// fails here.
TEST(MessagesTest, EveryMessageCarriesItsSelectorAndZerosElsewhere)
{
    EXPECT_FRESH(msgPing, 0);
    EXPECT_FRESH(msgPingResponse, 1);
    EXPECT_FRESH(msgSendEnvironment, 2);
    EXPECT_FRESH(msgSendOneImage, 3);
    EXPECT_FRESH(msgOnOK, 5);
    EXPECT_FRESH(msgOnCancel, 6);
    EXPECT_FRESH(msgShowUI, 7);
    EXPECT_FRESH(msgHideUI, 8);
    EXPECT_FRESH(msgBringToFront, 9);
    EXPECT_FRESH(msgSetParameters, 10);
    EXPECT_FRESH(msgSetParametersResponse, 11);
    EXPECT_FRESH(msgGetParameters, 12);
    EXPECT_FRESH(msgGetParametersResponse, 13);
    EXPECT_FRESH(msgGetParametersSize, 14);
    EXPECT_FRESH(msgGetParametersSizeResponse, 15);
    EXPECT_FRESH(msgReadScaledInputPixels, 16);
    EXPECT_FRESH(msgReadScaledInputPixelsResponse, 17);
    EXPECT_FRESH(msgReadScaledMaskPixels, 18);
    EXPECT_FRESH(msgReadScaledMaskPixelsResponse, 19);
    EXPECT_FRESH(msgWriteOutputPixels, 20);
    EXPECT_FRESH(msgWriteOutputPixelsResponse, 21);
    EXPECT_FRESH(msgApplyingInNewLayer, 22);
    EXPECT_FRESH(msgRenderAll, 23);
    EXPECT_FRESH(msgFinishedRenderingImage, 24);
    EXPECT_FRESH(msgQuit, 25);
    EXPECT_FRESH(msgDetaching, 27);
    EXPECT_FRESH(msgGetNewLayerParameters, 28);
    EXPECT_FRESH(msgGetNewLayerParametersResponse, 29);
    EXPECT_FRESH(msgPickColor, 30);
    EXPECT_FRESH(msgConvertColor, 31);
    EXPECT_FRESH(msgConverByteImageColorSpace, 32);
    EXPECT_FRESH(msgConverByteImageColorSpaceResponse, 33);
    EXPECT_FRESH(msgColorCorrect, 34);
    EXPECT_FRESH(msgColorCorrectResponse, 35);
    EXPECT_FRESH(msgProgressAndAbort, 36);

    // One message type serves two selectors: 3 by default and 4 when it is passed to the
    // constructor.
    msgSendOneImage const again(msgBase::kSendOneImageAgain);
    EXPECT_EQ(again.base.selector, 4);
}

// Builds the type that ReplyOf names for the request and reads the selector its constructor
// stored.
template <class Request> int32_t ReplySelector()
{
    return typename ReplyOf<Request>::type().base.selector;
}

TEST(MessagesTest, AReplyObjectCarriesTheSelectorThatTheCallerExpects)
{
    std::vector<std::tuple<char const*, int32_t, int32_t>> const calls = {
        {"ping", msgPing().base.selector, ReplySelector<msgPing>()},
        {"set parameters", msgSetParameters().base.selector, ReplySelector<msgSetParameters>()},
        {"get parameters", msgGetParameters().base.selector, ReplySelector<msgGetParameters>()},
        {"parameter size", msgGetParametersSize().base.selector, ReplySelector<msgGetParametersSize>()},
        {"input pixels", msgReadScaledInputPixels().base.selector, ReplySelector<msgReadScaledInputPixels>()},
        {"mask pixels", msgReadScaledMaskPixels().base.selector, ReplySelector<msgReadScaledMaskPixels>()},
        {"new layer", msgGetNewLayerParameters().base.selector, ReplySelector<msgGetNewLayerParameters>()},
        {"byte image", msgConverByteImageColorSpace().base.selector,
         ReplySelector<msgConverByteImageColorSpace>()},
        {"colour correct", msgColorCorrect().base.selector, ReplySelector<msgColorCorrect>()},
    };
    // These replies are numbered directly after their request, for example 0 and 1 for ping or 10
    // and 11 for setting parameters.
    for (auto const& [what, request, reply] : calls)
        EXPECT_EQ(reply, request + 1) << what;
    // The two colour calls are answered with the same message type as the request, so their
    // selector does not go up by one.
    EXPECT_EQ(ReplySelector<msgPickColor>(), 30);
    EXPECT_EQ(ReplySelector<msgConvertColor>(), 31);
}

struct MemoryRect
{
    int32_t x0, y0, x1, y1;
};

TEST(MessagesTest, RectangleTravelsAsLeftRightTopBottom)
{
    msgWriteOutputPixels m;
    // The wire order is left, right, top, bottom, while the memory order is x0, y0, x1, y1. So 10,
    // 20, 30, 40 travels as 10, 30, 20, 40, and mixing up the two would swap 20 and 30.
    m.area = RectToWire(MemoryRect{10, 20, 30, 40});
    std::vector<unsigned char> const bytes = BytesOf(m);
    int32_t wire[4];
    // The rectangle sits directly after the four selector bytes. Copying it out avoids reading
    // integers through a byte pointer.
    std::memcpy(wire, bytes.data() + 4, sizeof wire);
    EXPECT_EQ(std::vector<int32_t>(wire, wire + 4), (std::vector<int32_t>{10, 30, 20, 40}));

    MemoryRect const back = RectFromWire<MemoryRect>(m.area);
    EXPECT_EQ(std::vector<int32_t>({back.x0, back.y0, back.x1, back.y1}),
              (std::vector<int32_t>{10, 20, 30, 40}));
}

TEST(MessagesTest, BufferNamesStayInsideTheirThirtyTwoBytes)
{
    struct Case
    {
        std::string written;
        std::string read;
    };
    std::string const exactly32(32, 'n');
    std::vector<Case> const cases = {
        {"OutData420", "OutData420"},     {"", ""}, {exactly32, exactly32}, // no room for a NUL: taken whole
        {exactly32 + "tail", exactly32},                                    // at most 32 bytes copied
        {std::string("ab\0cd", 5), "ab"},                                   // up to the first NUL
    };
    for (Case const& c : cases)
    {
        msgColorCorrect m;
        // A non-zero value in a later field, next to the zero in inputRecreated, lets the checks
        // below notice an overrun as well as a wrongly cleared field.
        m.inPlace = 1;
        WriteMessageName(m.inputName, c.written);
        EXPECT_EQ(ReadMessageName(m.inputName), c.read);
        EXPECT_EQ(m.inputRecreated, 0) << "the field after the name is untouched";
        EXPECT_EQ(m.inPlace, 1);
    }
}

TEST(MessagesTest, TextsForPeopleAreZeroTerminatedUtf16WithinTheirField)
{
    // The document name starts at the odd offset 11.
    msgSendOneImage image;
    // The text holds a character outside the 16-bit range, stored as two units, so both halves of
    // the pair must survive the round trip.
    std::u16string const name = u"Portr\u00e4t \U0001F3A8.psd";
    ASSERT_TRUE(WriteMessageText(image.documentName, sizeof image.documentName, name, 255));
    EXPECT_EQ(ReadMessageText(image.documentName, sizeof image.documentName), name);
    std::vector<unsigned char> const bytes = BytesOf(image);
    // The low byte of the first unit comes first, and the high byte of 'P' is zero.
    EXPECT_EQ(bytes[11], 'P');
    EXPECT_EQ(bytes[12], 0);

    // Without a zero unit the whole field is taken: 256 units.
    std::memset(image.documentName, 'a', sizeof image.documentName);
    EXPECT_EQ(ReadMessageText(image.documentName, sizeof image.documentName).size(), 256u);
    EXPECT_EQ(image.layerArea.left, 0) << "the reading stopped at the field's end";

    msgGetNewLayerParametersResponse reply;
    // The last argument limits the units without the terminator: 64 fit, 65 are refused.
    std::u16string const title64(64, u'T');
    EXPECT_TRUE(WriteMessageText(reply.title, sizeof reply.title, title64, 64));
    EXPECT_EQ(ReadMessageText(reply.title, sizeof reply.title), title64);
    EXPECT_FALSE(WriteMessageText(reply.title, sizeof reply.title, title64 + u"T", 64));
    EXPECT_EQ(ReadMessageText(reply.title, sizeof reply.title), u"")
        << "a refused text leaves the field empty";
    EXPECT_FALSE(
        WriteMessageText(image.documentName, sizeof image.documentName, std::u16string(256, u'x'), 256))
        << "no room for the zero";
}

} // namespace
