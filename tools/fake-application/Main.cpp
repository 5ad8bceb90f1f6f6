// fake-application: plays the render application's side of the plug-in link for tests and the
// transfer benchmark. The plug-in starts it as it would start the application
// ("-server:<session> -clientpid:<pid>"); a script names what it sends and when it dies.
//
// Environment:
//   BRUSHFOLD_FAKE_SCRIPT  the script file (no script: answer pings and requests until told to quit)
//   BRUSHFOLD_FAKE_LOG     the log file, appended to; one line per event (see Log* below)
//
// Script lines (blank lines and lines starting with '#' are skipped); options are key=value:
//   wait SEL [ms=30000]          serve the plug-in until its request SEL arrives (counted: a second
//                                wait for the same SEL waits for a second request)
//   ok | cancel                  send msgOnOK (5) / msgOnCancel (6)
//   finish RESULT                send msgFinishedRenderingImage (24) with the render result
//   progress DONE TOTAL          send msgProgressAndAbort (36)
//   sleep MS                     serve the plug-in for MS milliseconds
//   expect SEL TEXT              the last reply to a request SEL was TEXT (as logged after "reply SEL");
//                                otherwise the fake application logs the difference and ends with 1
//   raw SEL                      send a 16-byte request of any selector
//   die                          end at once, as a crash would (SIGKILL)
//   dieon SEL                    die as soon as the plug-in's request SEL arrives
//   detachwait S                 seconds to wait for a re-attach after msgDetaching (default: as sent)
//   read / mask / write / convert / correct / pick / convertcolor   one pixel or colour request:
//     rect=x0,y0,x1,y1 bpc=N ch=N rowbytes=N size=N name=TEXT remap=0|1 (common options;
//     rowbytes defaults to width x bpc x ch, size to rows x rowbytes, name to a buffer of ours)
//     read:    rate=N to8=0|1 org=SPACE,COLOURS,ALPHA prefill=N; fixed=1 uses one file name
//              throughout and renew=1 makes a new file under it
//     mask:    nomask=0|1 fill=HEX (the buffer's bytes before the request)
//     write:   fill=HEX (one pixel's bytes, repeated) or fill=seq (byte i = i mod 251)
//     convert: from=SPACE,COLOURS,ALPHA to=SPACE,COLOURS,ALPHA data=HEX
//     correct: org=SPACE,COLOURS,ALPHA inplace=0|1 data=HEX outsize=N
//     pick / convertcolor: from=SPACE color=C0,C1,C2,C3 to=SPACE
//   readall bpc=N ch=N block=EDGE / writeall bpc=N ch=N block=EDGE   the whole layer in square
//                                blocks (500 by default), as the application fetches and returns it
//   param KEY INT                from now on the parameters it hands back hold the integer under
//                                the four-character KEY (such as its new-layer choice, NLnl)
//   identifier TEXT              the filter identifier of its new-layer answer (28), the rest of the
//                                line, blanks included ("fake.filter" by default)
//
// Log lines: "recv SEL HEX" (a request of the plug-in, its bytes), "reply SEL RESULT [more]",
// "data HEX" (the buffer after a request), "ack RESULT", "error TEXT", "end STATUS".

#include "ipc/memory/IPCMemoryBuffer.h"
#include "ipc/messages/Messages.h"
#include "ipc/parameters/ParameterBlock.h"
#include "ipc/proxy/Proxy.h"
#include "platform/process/Process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

FILE* gLog = nullptr;

void Log(std::string const& line)
{
    if (!gLog)
        return;
    std::fputs(line.c_str(), gLog);
    std::fputc('\n', gLog);
    std::fflush(gLog);
}

std::string Hex(void const* data, std::size_t length)
{
    static char const digits[] = "0123456789abcdef";
    auto const* p = static_cast<unsigned char const*>(data);
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i)
    {
        text += digits[p[i] >> 4];
        text += digits[p[i] & 15];
    }
    return text;
}

std::vector<unsigned char> FromHex(std::string const& text)
{
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<int> Numbers(std::string const& text)
{
    std::vector<int> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::stoi(item));
    return values;
}

/// The bytes of each request of the plug-in, by selector.
std::size_t RequestBytes(int32_t selector)
{
    switch (selector)
    {
    case msgBase::kSendEnvironment:
        return sizeof(msgSendEnvironment);
    case msgBase::kSendOneImage:
    case msgBase::kSendOneImageAgain:
        return sizeof(msgSendOneImage);
    case msgBase::kSetParameters:
    case msgBase::kGetParameters:
        return sizeof(msgSetParameters);
    case msgBase::kApplyingInNewLayer:
    case msgBase::kDetaching:
    case msgBase::kWriteOutputPixelsResponse:
        return 8;
    case msgBase::kProgressAndAbort:
        return sizeof(msgProgressAndAbort);
    default:
        return 4;
    }
}

struct Options
{
    std::map<std::string, std::string> values;
    std::string Get(std::string const& key, std::string const& otherwise = std::string()) const
    {
        auto const it = values.find(key);
        return it == values.end() ? otherwise : it->second;
    }
    long long Int(std::string const& key, long long otherwise) const
    {
        auto const it = values.find(key);
        return it == values.end() ? otherwise : std::stoll(it->second);
    }
    bool Has(std::string const& key) const { return values.count(key) != 0; }
};

class FakeApplication : public ClientProxy
{
public:
    FakeApplication(std::string const& session, int client) : ClientProxy(session, client), session_(session)
    {
        for (int selector : {2, 3, 4, 7, 8, 9, 21, 22, 23, 25, 27, 36})
            mapSelectorToFunction(selector, [this](msgBase* m) { Record(m); });
        mapSelectorToFunction(msgBase::kPing,
                              [this](msgBase* m)
                              {
                                  Record(m);
                                  HandlePing(m);
                              });
        mapSelectorToFunction(msgBase::kSetParameters, [this](msgBase* m) { SetParameters(m); });
        mapSelectorToFunction(msgBase::kGetParameters, [this](msgBase* m) { GetParameters(m); });
        mapSelectorToFunction(msgBase::kGetParametersSize, [this](msgBase* m) { GetParametersSize(m); });
        mapSelectorToFunction(msgBase::kGetNewLayerParameters,
                              [this](msgBase* m) { GetNewLayerParameters(m); });
    }

    int Run(std::vector<std::string> const& script);

private:
    void Record(msgBase* message);
    void SetParameters(msgBase* message);
    void GetParameters(msgBase* message);
    void GetParametersSize(msgBase* message);
    void GetNewLayerParameters(msgBase* message);

    /// Serves the plug-in once, waiting up to ms; checks that the plug-in still runs.
    void ServeOnce(int ms);
    /// Logs "reply SEL TEXT" (text = "SEL TEXT") and remembers it for expect.
    void Reply(std::string const& text)
    {
        Log("reply " + text);
        std::size_t const space = text.find(' ');
        lastReplies_[std::stoi(text.substr(0, space))] = text.substr(space + 1);
    }
    void Wait(int selector, int ms);
    void Execute(std::string const& command, Options const& options, std::vector<std::string> const& words);
    IPCMemoryBuffer& Buffer(std::string const& role, int64_t size, bool renew = false);
    void Read(Options const& o);
    void Mask(Options const& o);
    void Write(Options const& o);
    void Convert(Options const& o);
    void Correct(Options const& o);
    void PickOrConvertColor(bool pick, Options const& o);
    void WholeLayer(bool write, Options const& o);
    void SetParameter(std::string const& key, int32_t value);
    void ApplyOverrides();

    std::string session_;
    std::map<int, int> arrived_;
    std::map<int, int> consumed_;
    int dieOn_ = -1;
    bool quit_ = false;
    bool detached_ = false;
    int detachWait_ = -1;
    Clock::time_point detachDeadline_{};
    std::vector<char> parameters_;
    std::map<std::string, std::unique_ptr<IPCMemoryBuffer>> buffers_;
    int serial_ = 0;
    std::map<int, std::string> lastReplies_;
    int32_t lastAcknowledgement_ = 0;
    std::string identifier_ = "fake.filter";
    std::map<int32_t, ParameterValue> overrides_;
    msgSendOneImage image_{};
    bool haveImage_ = false;
};

void FakeApplication::Record(msgBase* message)
{
    int32_t selector = 0;
    std::memcpy(&selector, message, sizeof selector);
    Log("recv " + std::to_string(selector) + " " + Hex(message, RequestBytes(selector)));
    ++arrived_[selector];
    if (selector == dieOn_)
    {
        Log("end killed");
        ::kill(::getpid(), SIGKILL);
    }
    if (selector == msgBase::kSendOneImage || selector == msgBase::kSendOneImageAgain)
    {
        std::memcpy(static_cast<void*>(&image_), message, sizeof image_);
        haveImage_ = true;
    }
    if (selector == msgBase::kQuit)
        quit_ = true;
    if (selector == msgBase::kWriteOutputPixelsResponse)
        std::memcpy(&lastAcknowledgement_, reinterpret_cast<char const*>(message) + 4,
                    sizeof lastAcknowledgement_);
    if (selector == msgBase::kDetaching)
    {
        int32_t seconds = 0;
        std::memcpy(&seconds, reinterpret_cast<char const*>(message) + 4, sizeof seconds);
        // The plug-in gave its channel up: its files are ours to remove from now on.
        if (remoteChannel())
            remoteChannel()->setOwnership(true);
        detached_ = true;
        detachDeadline_ = Clock::now() + std::chrono::seconds(detachWait_ >= 0 ? detachWait_ : seconds);
    }
    if (selector == msgBase::kPing && detached_)
        detached_ = false;
}

void FakeApplication::SetParameters(msgBase* message)
{
    auto const& request = *reinterpret_cast<msgSetParameters const*>(message);
    ++arrived_[msgBase::kSetParameters];
    IPCMemoryBuffer buffer(false);
    msgSetParametersResponse reply;
    try
    {
        buffer.OpenExisting(ReadMessageName(request.fileName));
        auto const* data = static_cast<char const*>(buffer.GetAddress());
        parameters_.assign(data, data + buffer.GetSize());
        Log("recv 10 " + Hex(parameters_.data(), parameters_.size()));
        ApplyOverrides();
    }
    catch (std::exception const& e)
    {
        Log(std::string("error ") + e.what());
        reply.result = -1;
    }
    sendResponse(&reply.base, sizeof reply);
}

void FakeApplication::GetParameters(msgBase* message)
{
    auto const& request = *reinterpret_cast<msgGetParameters const*>(message);
    ++arrived_[msgBase::kGetParameters];
    Log("recv 12");
    msgGetParametersResponse reply;
    try
    {
        IPCMemoryBuffer buffer(false);
        buffer.OpenExisting(ReadMessageName(request.fileName));
        if (static_cast<std::size_t>(buffer.GetSize()) < parameters_.size())
            throw std::runtime_error("parameter buffer too small");
        std::memcpy(buffer.GetAddress(), parameters_.data(), parameters_.size());
    }
    catch (std::exception const& e)
    {
        Log(std::string("error ") + e.what());
        reply.result = -1;
    }
    sendResponse(&reply.base, sizeof reply);
}

void FakeApplication::GetParametersSize(msgBase*)
{
    ++arrived_[msgBase::kGetParametersSize];
    Log("recv 14");
    msgGetParametersSizeResponse reply;
    reply.result = static_cast<int32_t>(parameters_.size());
    sendResponse(&reply.base, sizeof reply);
}

void FakeApplication::GetNewLayerParameters(msgBase*)
{
    ++arrived_[msgBase::kGetNewLayerParameters];
    Log("recv 28");
    msgGetNewLayerParametersResponse reply;
    WriteMessageName(reply.filterName, "Fake Filter");
    WriteMessageName(reply.productId, identifier_);
    reply.modeIsNot2 = 1;
    reply.modeIs3 = 1;
    reply.modeIs4 = 0;
    WriteMessageText(reply.title, sizeof reply.title, u"Fake Title", 64);
    sendResponse(&reply.base, sizeof reply);
}

void FakeApplication::SetParameter(std::string const& key, int32_t value)
{
    if (key.size() != 4)
        throw std::runtime_error("a parameter key has four characters: " + key);
    int32_t const code =
        static_cast<int32_t>(uint32_t(uint8_t(key[0])) << 24 | uint32_t(uint8_t(key[1])) << 16 |
                             uint32_t(uint8_t(key[2])) << 8 | uint32_t(uint8_t(key[3])));
    ParameterValue integer;
    integer.type = ParameterValue::Type::Integer;
    integer.integer = value;
    overrides_[code] = integer;
    ApplyOverrides();
}

void FakeApplication::ApplyOverrides()
{
    if (overrides_.empty())
        return;
    // Kept in ascending key order, as the application writes its block.
    std::map<int32_t, ParameterValue> records;
    ReadParameterRecords(parameters_.data(), parameters_.size(),
                         [&](int32_t k, ParameterValue const& v) { records[k] = v; });
    for (auto const& [k, v] : overrides_)
        records[k] = v;
    parameters_.clear();
    for (auto const& [k, v] : records)
        AppendParameterRecord(parameters_, k, v);
}

void FakeApplication::ServeOnce(int ms)
{
    if (CheckAndServeOneRequest(ms))
        return;
    if (!isRemoteProcessRunning())
        throw std::runtime_error("the plug-in is gone");
}

void FakeApplication::Wait(int selector, int ms)
{
    auto const until = Clock::now() + std::chrono::milliseconds(ms);
    while (arrived_[selector] <= consumed_[selector])
    {
        if (quit_)
            return;
        if (Clock::now() > until)
            throw std::runtime_error("no request " + std::to_string(selector));
        ServeOnce(50);
    }
    ++consumed_[selector];
}

IPCMemoryBuffer& FakeApplication::Buffer(std::string const& role, int64_t size, bool renew)
{
    if (size < 0 || size > INT32_MAX - 8)
        throw std::runtime_error("buffer size out of range");
    auto& slot = buffers_[role];
    if (role == "Fixed")
    {
        // Always the same file name; renew makes a new file under it.
        if (!slot || renew || slot->GetSize() < size)
        {
            slot.reset();
            slot = std::make_unique<IPCMemoryBuffer>("FkFixed", session_, static_cast<int32_t>(size), false);
        }
    }
    else if (!slot || slot->GetSize() != size)
    {
        // A buffer of another size is a new file under a new name, as the application makes them.
        slot.reset();
        slot = std::make_unique<IPCMemoryBuffer>("Fk" + role + std::to_string(serial_++), session_,
                                                 static_cast<int32_t>(size), false);
    }
    return *slot;
}

struct Geometry
{
    msgRect rect{};
    int32_t bpc = 1;
    int32_t channels = 1;
    int32_t rowBytes = 0;
    int64_t size = 0;
    int32_t Width() const { return rect.right - rect.left; }
    int32_t Height() const { return rect.bottom - rect.top; }
};

Geometry GeometryOf(Options const& o, int defaultChannels)
{
    Geometry g;
    std::vector<int> const r = Numbers(o.Get("rect", "0,0,1,1"));
    if (r.size() != 4)
        throw std::runtime_error("rect needs four numbers");
    g.rect = msgRect{r[0], r[2], r[1], r[3]};
    g.bpc = static_cast<int32_t>(o.Int("bpc", 1));
    g.channels = static_cast<int32_t>(o.Int("ch", defaultChannels));
    int64_t const width = std::max(0, g.Width());
    int64_t const height = std::max(0, g.Height());
    g.rowBytes = static_cast<int32_t>(o.Int("rowbytes", width * g.bpc * g.channels));
    g.size = o.Int("size", std::max<int64_t>(height * std::max(g.rowBytes, 0), 1));
    return g;
}

void NameField(char (&field)[kMessageNameBytes], Options const& o, IPCMemoryBuffer const& buffer)
{
    WriteMessageName(field, o.Has("name") ? o.Get("name") : buffer.GetFileName());
}

void LogData(IPCMemoryBuffer const& buffer, int64_t bytes)
{
    Log("data " +
        Hex(buffer.GetAddress(), static_cast<std::size_t>(std::min<int64_t>(bytes, buffer.GetSize()))));
}

void FakeApplication::Read(Options const& o)
{
    Geometry const g = GeometryOf(o, 4);
    IPCMemoryBuffer& buffer = Buffer(o.Int("fixed", 0) ? "Fixed" : "In", g.size, o.Int("renew", 0) != 0);
    std::memset(buffer.GetAddress(), static_cast<int>(o.Int("prefill", 0xEE)),
                static_cast<std::size_t>(g.size));
    msgReadScaledInputPixels request;
    request.area = g.rect;
    request.step = static_cast<int32_t>(o.Int("rate", 1));
    request.convertTo8Bits = static_cast<uint8_t>(o.Int("to8", 0));
    request.remap = static_cast<uint8_t>(o.Int("remap", 1));
    request.bytesPerRow = g.rowBytes;
    request.bytesPerChannel = g.bpc;
    request.channelsPerPixel = g.channels;
    std::vector<int> const org = Numbers(o.Get("org", "0,3,1"));
    request.targetColorSpace = static_cast<uint8_t>(org.at(0));
    request.targetColorChannels = static_cast<uint8_t>(org.at(1));
    request.targetHasAlpha = static_cast<uint8_t>(org.at(2));
    NameField(request.fileName, o, buffer);
    int32_t const result = callRemoteFunction(request, 60000, true)->result;
    Reply("17 " + std::to_string(result));
    LogData(buffer, g.size);
}

void FakeApplication::Mask(Options const& o)
{
    Geometry const g = GeometryOf(o, 1);
    IPCMemoryBuffer& buffer = Buffer("Mask", g.size);
    std::vector<unsigned char> const fill = FromHex(o.Get("fill", "ee"));
    auto* data = static_cast<unsigned char*>(buffer.GetAddress());
    for (int64_t i = 0; i < g.size; ++i)
        data[i] = fill[static_cast<std::size_t>(i) % fill.size()];
    msgReadScaledMaskPixels request;
    request.area = g.rect;
    request.answerOnly = static_cast<uint8_t>(o.Int("nomask", 0));
    request.remap = static_cast<uint8_t>(o.Int("remap", 1));
    request.bytesPerRow = g.rowBytes;
    request.bytesPerChannel = g.bpc;
    request.channelsPerPixel = g.channels;
    NameField(request.fileName, o, buffer);
    auto const reply = callRemoteFunction(request, 60000, true);
    Reply("19 " + std::to_string(reply->result) + " " + std::to_string(reply->written));
    LogData(buffer, g.size);
}

void FakeApplication::Write(Options const& o)
{
    Geometry const g = GeometryOf(o, 4);
    IPCMemoryBuffer& buffer = Buffer("Out", g.size);
    auto* data = static_cast<unsigned char*>(buffer.GetAddress());
    std::string const fill = o.Get("fill", "seq");
    if (fill == "seq")
        for (int64_t i = 0; i < g.size; ++i)
            data[i] = static_cast<unsigned char>(i % 251);
    else
    {
        std::vector<unsigned char> const pixel = FromHex(fill);
        for (int64_t i = 0; i < g.size; ++i)
            data[i] = pixel[static_cast<std::size_t>(i) % pixel.size()];
    }
    msgWriteOutputPixels message;
    message.area = g.rect;
    message.bytesPerRow = g.rowBytes;
    message.bytesPerChannel = g.bpc;
    message.channelsPerPixel = g.channels;
    std::vector<int> const org = Numbers(o.Get("org", "0,3,1"));
    message.colorSpace = org.at(0);
    message.colorChannels = org.at(1);
    message.hasAlpha = static_cast<uint8_t>(org.at(2));
    message.recreated = static_cast<uint8_t>(o.Int("remap", 1));
    NameField(message.fileName, o, buffer);
    sendMessage(message);
    // The acknowledgement is a request of the plug-in; its bytes are logged as "recv 21".
    Wait(msgBase::kWriteOutputPixelsResponse, 60000);
}

void FakeApplication::Convert(Options const& o)
{
    Geometry const g = GeometryOf(o, 3);
    IPCMemoryBuffer& buffer = Buffer("Conv", g.size);
    std::vector<unsigned char> const bytes = FromHex(o.Get("data"));
    std::memset(buffer.GetAddress(), 0xEE, static_cast<std::size_t>(buffer.GetSize()));
    std::memcpy(buffer.GetAddress(), bytes.data(), std::min<std::size_t>(bytes.size(), buffer.GetSize()));
    msgConverByteImageColorSpace request;
    request.bounds = g.rect;
    request.bytesPerRow = g.rowBytes;
    request.bytesPerChannel = g.bpc;
    request.channelsPerPixel = g.channels;
    std::vector<int> const from = Numbers(o.Get("from", "0,3,0"));
    std::vector<int> const to = Numbers(o.Get("to", "4,1,0"));
    request.sourceColorSpace = static_cast<uint8_t>(from.at(0));
    request.sourceColorChannels = static_cast<uint8_t>(from.at(1));
    request.sourceHasAlpha = static_cast<uint8_t>(from.at(2));
    request.targetColorSpace = static_cast<uint8_t>(to.at(0));
    request.targetColorChannels = static_cast<uint8_t>(to.at(1));
    request.targetHasAlpha = static_cast<uint8_t>(to.at(2));
    NameField(request.fileName, o, buffer);
    Reply("33 " + std::to_string(callRemoteFunction(request, 60000, true)->result));
    LogData(buffer, g.size);
}

void FakeApplication::Correct(Options const& o)
{
    Geometry const g = GeometryOf(o, 3);
    bool const inPlace = o.Int("inplace", 0) != 0;
    IPCMemoryBuffer& input = Buffer("CcIn", g.size);
    std::vector<unsigned char> const bytes = FromHex(o.Get("data"));
    std::memset(input.GetAddress(), 0xEE, static_cast<std::size_t>(input.GetSize()));
    std::memcpy(input.GetAddress(), bytes.data(), std::min<std::size_t>(bytes.size(), input.GetSize()));
    int64_t const outSize =
        o.Int("outsize", std::max<int64_t>(int64_t(std::max(0, g.Width())) * std::max(0, g.Height()) * 4, 1));
    msgColorCorrect request;
    request.area = g.rect;
    request.bytesPerRow = g.rowBytes;
    request.bytesPerChannel = g.bpc;
    request.channelsPerPixel = g.channels;
    request.bytesPerPixel = g.bpc * g.channels;
    std::vector<int> const org = Numbers(o.Get("org", "0,3,0"));
    request.colorSpace = static_cast<uint8_t>(org.at(0));
    request.colorChannels = static_cast<uint8_t>(org.at(1));
    request.hasAlpha = static_cast<uint8_t>(org.at(2));
    NameField(request.inputName, o, input);
    request.inputRecreated = static_cast<uint8_t>(o.Int("remap", 1));
    request.inPlace = inPlace ? 1 : 0;
    IPCMemoryBuffer* output = nullptr;
    if (!inPlace)
    {
        output = &Buffer("CcOut", outSize);
        std::memset(output->GetAddress(), 0xEE, static_cast<std::size_t>(output->GetSize()));
        WriteMessageName(request.outputName, output->GetFileName());
        request.outputRecreated = static_cast<uint8_t>(o.Int("remap", 1));
    }
    Reply("35 " + std::to_string(callRemoteFunction(request, 60000, true)->result));
    if (inPlace)
        LogData(input, g.size);
    else
        LogData(*output, outSize);
}

void FakeApplication::PickOrConvertColor(bool pick, Options const& o)
{
    std::vector<int> const color = Numbers(o.Get("color", "0,0,0,0"));
    if (pick)
    {
        msgPickColor request;
        request.requestColorSpace = static_cast<uint8_t>(o.Int("from", 0));
        for (int i = 0; i < 4; ++i)
            request.color[i] = static_cast<uint16_t>(color.at(i));
        auto const reply = callRemoteFunction(request, 60000, true);
        Reply("30 " + std::to_string(reply->failed) + " " + std::to_string(reply->pickedColorSpace) + " " +
              std::to_string(int16_t(reply->color[0])) + "," + std::to_string(int16_t(reply->color[1])) +
              "," + std::to_string(int16_t(reply->color[2])) + "," +
              std::to_string(int16_t(reply->color[3])));
        return;
    }
    msgConvertColor request;
    request.sourceColorSpace = static_cast<uint8_t>(o.Int("from", 0));
    request.targetColorSpace = static_cast<uint8_t>(o.Int("to", 4));
    for (int i = 0; i < 4; ++i)
        request.color[i] = static_cast<uint16_t>(color.at(i));
    auto const reply = callRemoteFunction(request, 60000, true);
    Reply("31 " + std::to_string(reply->result) + " " + std::to_string(reply->targetColorSpace) + " " +
          std::to_string(int16_t(reply->color[0])) + "," + std::to_string(int16_t(reply->color[1])) + "," +
          std::to_string(int16_t(reply->color[2])) + "," + std::to_string(int16_t(reply->color[3])));
}

void FakeApplication::WholeLayer(bool write, Options const& o)
{
    if (!haveImage_)
        throw std::runtime_error("no image attributes yet");
    msgRect const layer = image_.layerArea;
    int32_t const bpc = static_cast<int32_t>(o.Int("bpc", image_.bytesPerChannel));
    int32_t const channels = static_cast<int32_t>(o.Int("ch", image_.colorChannels + image_.hasAlpha));
    int32_t const edge = static_cast<int32_t>(o.Int("block", 500));
    int64_t const width = int64_t(layer.right) - layer.left;
    // As the application moves a layer: square blocks, each at the start of one buffer whose rows are
    // as long as the layer's.
    int32_t const rowBytes = static_cast<int32_t>((width * bpc * channels + 3) / 4 * 4);
    IPCMemoryBuffer& buffer = Buffer(write ? "Out" : "In", int64_t(rowBytes) * edge);
    auto* data = static_cast<unsigned char*>(buffer.GetAddress());
    if (write)
        for (int64_t i = 0; i < int64_t(rowBytes) * edge; ++i)
            data[i] = static_cast<unsigned char>(i % 251);
    int failures = 0;
    bool first = true;
    for (int32_t y = layer.top; y < layer.bottom; y += edge)
        for (int32_t x = layer.left; x < layer.right; x += edge)
        {
            msgRect const block{x, std::min(layer.right, x + edge), y, std::min(layer.bottom, y + edge)};
            if (write)
            {
                msgWriteOutputPixels message;
                message.area = block;
                message.bytesPerRow = rowBytes;
                message.bytesPerChannel = bpc;
                message.channelsPerPixel = channels;
                message.colorSpace = image_.colorSpace;
                message.colorChannels = image_.colorChannels;
                message.hasAlpha = image_.hasAlpha;
                WriteMessageName(message.fileName, buffer.GetFileName());
                message.recreated = first ? 1 : 0;
                sendMessage(message);
                Wait(msgBase::kWriteOutputPixelsResponse, 60000);
                if (lastAcknowledgement_ != 0)
                    ++failures;
            }
            else
            {
                msgReadScaledInputPixels request;
                request.area = block;
                request.step = 1;
                request.remap = first ? 1 : 0;
                request.bytesPerRow = rowBytes;
                request.bytesPerChannel = bpc;
                request.channelsPerPixel = channels;
                WriteMessageName(request.fileName, buffer.GetFileName());
                if (callRemoteFunction(request, 60000, true)->result != 0)
                    ++failures;
            }
            first = false;
        }
    Log(std::string(write ? "writeall " : "readall ") + std::to_string(failures));
}

void FakeApplication::Execute(std::string const& command, Options const& o,
                              std::vector<std::string> const& words)
{
    auto word = [&](std::size_t i) -> std::string
    {
        if (i >= words.size())
            throw std::runtime_error(command + " needs more arguments");
        return words[i];
    };
    if (command == "wait")
        Wait(std::stoi(word(1)), static_cast<int>(o.Int("ms", 30000)));
    else if (command == "ok")
        sendMessage(msgOnOK());
    else if (command == "cancel")
        sendMessage(msgOnCancel());
    else if (command == "finish")
    {
        msgFinishedRenderingImage message;
        message.imageId = 1;
        message.result = std::stoi(word(1));
        sendMessage(message);
    }
    else if (command == "progress")
    {
        msgProgressAndAbort message;
        message.progress = std::stoi(word(1));
        message.total = std::stoi(word(2));
        sendMessage(message);
    }
    else if (command == "sleep")
    {
        auto const until = Clock::now() + std::chrono::milliseconds(std::stoi(word(1)));
        while (Clock::now() < until && !quit_)
            ServeOnce(20);
    }
    else if (command == "expect")
    {
        // The rest of the line is the reply the last request of that selector must have had.
        std::string expected;
        for (std::size_t i = 2; i < words.size(); ++i)
            expected += (i > 2 ? " " : "") + words[i];
        int const selector = std::stoi(word(1));
        auto const found = lastReplies_.find(selector);
        std::string const got = found == lastReplies_.end() ? std::string("none") : found->second;
        if (got != expected)
            throw std::runtime_error("reply " + std::to_string(selector) + " was '" + got + "', not '" +
                                     expected + "'");
        Log("check " + std::to_string(selector) + " ok");
    }
    else if (command == "raw")
    {
        // A request of any selector, padded to 16 bytes: for handlers the plug-in does not have.
        int32_t message[4] = {std::stoi(word(1)), 0, 0, 0};
        sendMessage(message);
    }
    else if (command == "die")
    {
        Log("end killed");
        ::kill(::getpid(), SIGKILL);
    }
    else if (command == "dieon")
        dieOn_ = std::stoi(word(1));
    else if (command == "detachwait")
        detachWait_ = std::stoi(word(1));
    else if (command == "read")
        Read(o);
    else if (command == "mask")
        Mask(o);
    else if (command == "write")
        Write(o);
    else if (command == "convert")
        Convert(o);
    else if (command == "correct")
        Correct(o);
    else if (command == "pick")
        PickOrConvertColor(true, o);
    else if (command == "convertcolor")
        PickOrConvertColor(false, o);
    else if (command == "readall")
        WholeLayer(false, o);
    else if (command == "writeall")
        WholeLayer(true, o);
    else if (command == "param")
        SetParameter(word(1), std::stoi(word(2)));
    else
        throw std::runtime_error("unknown command " + command);
}

int FakeApplication::Run(std::vector<std::string> const& script)
{
    // As the application does, the plug-in's first ping is answered before anything else.
    Wait(msgBase::kPing, 60000);
    for (std::string const& line : script)
    {
        if (quit_)
            break;
        // The identifier is the rest of the line as it stands: a trailing blank can be part of it.
        static std::string const kIdentifier = "identifier ";
        if (line.rfind(kIdentifier, 0) == 0)
        {
            identifier_ = line.substr(kIdentifier.size());
            continue;
        }
        std::stringstream in(line);
        std::vector<std::string> words;
        Options options;
        std::string word;
        while (in >> word)
        {
            std::size_t const equals = word.find('=');
            if (equals != std::string::npos && !words.empty())
                options.values[word.substr(0, equals)] = word.substr(equals + 1);
            else
                words.push_back(word);
        }
        if (words.empty() || words[0][0] == '#')
            continue;
        Execute(words[0], options, words);
    }
    // Then as the application idles: until told to quit, until the plug-in is gone, or, once
    // detached, until the wait for a re-attach runs out.
    while (!quit_)
    {
        if (detached_ && Clock::now() > detachDeadline_)
        {
            Log("end detach-timeout");
            return 0;
        }
        ServeOnce(100);
    }
    Log("end quit");
    return 0;
}

std::vector<std::string> ReadScript()
{
    std::vector<std::string> lines;
    char const* path = std::getenv("BRUSHFOLD_FAKE_SCRIPT");
    if (!path || !*path)
        return lines;
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("cannot read the script ") + path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    std::string session;
    int client = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::string const argument = argv[i];
        if (argument.rfind("-server:", 0) == 0)
            session = argument.substr(8);
        else if (argument.rfind("-clientpid:", 0) == 0)
            client = std::atoi(argument.c_str() + 11);
    }
    if (char const* log = std::getenv("BRUSHFOLD_FAKE_LOG"))
        gLog = std::fopen(log, "a");
    Log("start " + session + " " + std::to_string(client));
    if (session.empty() || client <= 0)
    {
        Log("end usage");
        std::fprintf(stderr, "usage: fake-application -server:<session> -clientpid:<pid>\n");
        return 2;
    }
    try
    {
        std::vector<std::string> const script = ReadScript();
        FakeApplication application(session, client);
        return application.Run(script);
    }
    catch (std::exception const& e)
    {
        Log(std::string("error ") + e.what());
        Log("end error");
        return 1;
    }
}
