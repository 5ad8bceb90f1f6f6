/*
 * Runs the application as a child process and plays the host for it over a pair of message
 * channels. Step turns a step's name into a method; these send messages, and those that wait for
 * the application's work run ServeUntil, which hands incoming requests to the On... handlers
 * registered in the constructor. Pixels travel in shared buffers that the messages name, and
 * OpenBlock checks such a request before a handler touches the memory. Handlers report back
 * through members such as finished_ and result_, which the waiting step reads. Start has to come
 * first, and Ping makes sure the channel that ServeOne reads is open.
 */
#include "tools/ipc-test-peer/Peer.h"

#include "ipc/memory/IPCMemoryBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// Views a received message as its concrete struct. The selector is not compared here, so a handler
// must name the struct that belongs to the selector it is registered for.
template <class Message> Message const& As(msgBase* message)
{
    return *reinterpret_cast<Message const*>(message);
}

// Prints left,top,right,bottom, the order of --selection. The msgRect initialisers in this code
// run left, right, top, bottom instead.
std::string Area(msgRect const& r)
{
    std::ostringstream text;
    text << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    return text.str();
}

/// The block's rows in a shared buffer, bytesPerRow apart, fit the buffer.
bool BlockFits(msgRect const& area, int32_t bytesPerRow, std::size_t pixelBytes, int32_t bufferBytes)
{
    // Widened before subtracting, since two 32-bit edges can lie further apart than an int32_t can
    // hold.
    int64_t const width = int64_t(area.right) - area.left;
    int64_t const height = int64_t(area.bottom) - area.top;
    if (width <= 0 || height <= 0 || bytesPerRow < width * int64_t(pixelBytes))
        return false;
    // The last row needs only its pixels, not a whole stride. An area 10 wide and 3 high, with
    // 3-byte pixels and a stride of 32, needs 2 * 32 + 30 = 94 bytes.
    return (height - 1) * bytesPerRow + width * int64_t(pixelBytes) <= bufferBytes;
}

// Right and bottom edges are exclusive, so an area may end exactly at x1 or y1. Empty and inverted
// areas are refused as well.
bool Inside(msgRect const& area, int x0, int y0, int x1, int y1)
{
    return area.left >= x0 && area.top >= y0 && area.right <= x1 && area.bottom <= y1 &&
           area.left < area.right && area.top < area.bottom;
}

/// The shared buffer of a block request, opened: null, with the reason, when the block is not
/// inside bounds (x0, y0, x1, y1), its samples are not those of the picture, its buffer cannot be
/// opened, or its rows would run past the buffer's end.
std::unique_ptr<IPCMemoryBuffer> OpenBlock(msgRect const& area, int32_t bytesPerRow, int32_t bytesPerChannel,
                                           int32_t channels, char const (&fileName)[kMessageNameBytes],
                                           int const (&bounds)[4], PeerPicture const& picture,
                                           std::string& refusal)
{
    if (!Inside(area, bounds[0], bounds[1], bounds[2], bounds[3]))
        refusal = "area outside the picture";
    else if (bytesPerChannel != picture.bytesPerChannel || channels != picture.channels)
        refusal = "layout";
    // An empty refusal is the sign of success, so callers must pass the string in empty. They also
    // use it afterwards to decide whether the record gets a refused= note.
    if (!refusal.empty())
        return nullptr;
    auto shared = std::make_unique<IPCMemoryBuffer>(false);
    try
    {
        // A buffer that cannot be opened becomes a refusal instead of an exception, so the handler
        // still reaches the line that answers the server.
        shared->OpenExisting(ReadMessageName(fileName));
    }
    catch (std::exception const& e)
    {
        refusal = e.what();
        return nullptr;
    }
    std::size_t const pixelBytes = static_cast<std::size_t>(channels) * bytesPerChannel;
    // Measured against the size of the opened buffer, because the stride and the area are only
    // what the request claims.
    if (!BlockFits(area, bytesPerRow, pixelBytes, shared->GetSize()))
    {
        refusal = "block does not fit its buffer";
        return nullptr;
    }
    return shared;
}

} // namespace

// The result starts as a copy of the document, so pixels that no output block reaches keep their
// old value. It is copied from options_, as the parameter has been moved from by then; options_
// must therefore be declared before result_.
TestPeer::TestPeer(Options options) : options_(std::move(options)), result_(options_.document)
{
    record_ = std::fopen(options_.recordPath.c_str(), "w");
    // Wraps a member function so that it can be registered for a selector. The wrapper captures
    // this, so the mapping must not be used once the peer is gone.
    auto on = [this](int selector, void (TestPeer::*handler)(msgBase*))
    { mapSelectorToFunction(selector, [this, handler](msgBase* message) { (this->*handler)(message); }); };
    on(msgBase::kReadScaledInputPixels, &TestPeer::OnReadInput);
    on(msgBase::kReadScaledMaskPixels, &TestPeer::OnReadMask);
    on(msgBase::kWriteOutputPixels, &TestPeer::OnWriteOutput);
    on(msgBase::kFinishedRenderingImage, &TestPeer::OnFinished);
    on(msgBase::kConvertColor, &TestPeer::OnConvertColor);
    on(msgBase::kConverByteImageColorSpace, &TestPeer::OnConvertImage);
    on(msgBase::kColorCorrect, &TestPeer::OnColorCorrect);
    on(msgBase::kPickColor, &TestPeer::OnPickColor);
    on(msgBase::kProgressAndAbort, &TestPeer::OnProgress);
    on(msgBase::kOnOK, &TestPeer::OnDecision);
    on(msgBase::kOnCancel, &TestPeer::OnDecision);
}

TestPeer::~TestPeer()
{
    if (application_ > 0 && ApplicationRunning())
    {
        // A peer whose steps stopped early still ends its server the normal way, so that the server
        // removes what it owns; one that does not answer is killed rather than left behind.
        try
        {
            if (!isBroken())
                sendMessage(msgQuit());
            // The condition never holds, so this returns when the application has ended or after
            // about 10 seconds, serving its last requests meanwhile.
            ServeUntil([] { return false; }, 10);
        }
        catch (std::exception const& e)
        {
            Record(std::string("error ") + e.what());
        }
        // Asked again because the wait above may have collected the exit status already. After the
        // kill, waitpid takes the child's status so that no zombie remains.
        if (ApplicationRunning())
        {
            Record("killing the application");
            ::kill(application_, SIGKILL);
            ::waitpid(application_, nullptr, 0);
        }
    }
    if (record_)
        std::fclose(record_);
}

void TestPeer::Record(std::string const& line)
{
    if (!record_)
        return;
    std::fprintf(record_, "%s\n", line.c_str());
    // Flushed line by line, because the peer may leave through _exit in OnWriteOutput, which does
    // not write out stdio buffers.
    std::fflush(record_);
}

// Runs one step and reports whether it succeeded. An exception thrown on the way, from a message
// call or from a bad number in the step's name, is recorded and counts as a failure.
bool TestPeer::Step(std::string const& step)
{
    Record("step " + step);
    try
    {
        if (step == "start")
            return Start();
        if (step == "ping")
            return Ping();
        if (step == "environment")
            return SendEnvironment();
        if (step == "image")
            return SendImage(msgBase::kSendOneImage);
        if (step == "image-again")
            return SendImage(msgBase::kSendOneImageAgain);
        if (step == "parameters")
            return SendParameters();
        if (step == "show")
        {
            // Returns as soon as the message is sent. What the application sends back is taken up
            // only when a later step serves requests.
            sendMessage(msgShowUI());
            return true;
        }
        if (step == "render")
            return Render();
        if (step == "quit")
            return Quit();
        if (step == "detach")
            return Detach();
        if (step == "bad-names")
            return BadNames();
        if (step == "oversize")
            return OversizeAreas();
        // The prefix has 13 characters, so "stop-reading:20" gives 20. Text that is not a number
        // makes stoi throw, which the catch below records.
        if (step.rfind("stop-reading:", 0) == 0)
            return StopReading(std::stoi(step.substr(13)));
        if (step == "die-mid-render")
        {
            // When this step works, the process ends inside OnWriteOutput and never comes back
            // here, so returning at all is a failure.
            DieMidRender();
            return false;
        }
    }
    catch (std::exception const& e)
    {
        Record(std::string("error ") + e.what());
        return false;
    }
    Record("error unknown step");
    return false;
}

// Creates the peer's own channel before the fork, so that it exists by the time the application
// runs. True means only that the fork worked; a program that cannot be executed shows up later as
// exit status 127.
bool TestPeer::Start()
{
    std::ostringstream session;
    // Joins up to five digits of the process id and up to five of the clock, to tell runs apart.
    // Process 123456 with a clock count ending in 00789 gives "23456789", since leading zeros are
    // dropped.
    session << (::getpid() % 100000) << std::chrono::steady_clock::now().time_since_epoch().count() % 100000;
    setSession(session.str());
    createOwnChannel(::getpid());
    std::string const server = "-server:" + session.str();
    std::string const client = "-clientpid:" + std::to_string(::getpid());
    application_ = ::fork();
    if (application_ < 0)
        return false;
    if (application_ == 0)
    {
        // The strings were built before the fork, so the child only has to execute. If that fails
        // it leaves with _exit, which skips the exit handlers and stdio buffers it inherited from
        // the peer.
        char const* args[] = {options_.program.c_str(), server.c_str(), client.c_str(), nullptr};
        ::execv(options_.program.c_str(), const_cast<char* const*>(args));
        ::_exit(127);
    }
    setRemoteProcessId(application_);
    Record("application " + std::to_string(application_) + " session " + session.str());
    return true;
}

// Waits for the answer, which shows that the application is up, and then opens its channel if that
// has not happened yet. ServeOne receives nothing without that channel.
bool TestPeer::Ping()
{
    auto const reply = callRemoteFunction(msgPing(), 60000, true);
    Record("recv " + std::to_string(reply->base.selector));
    if (!remoteChannel())
        openRemoteChannel(application_);
    return true;
}

bool TestPeer::SendEnvironment()
{
    msgSendEnvironment environment;
    environment.unused5 = 1;
    environment.unused6 = 1;
    environment.unused11 = 1;
    environment.unused17 = 1;
    // Follows from the mask alone: without one the whole image counts as selected, even if
    // --selection was given.
    environment.wholeImageSelected = options_.mask.samples.empty() ? 1 : 0;
    for (int i = 0; i < 3; ++i)
    {
        environment.foregroundColor[i] = 170;
        environment.backgroundColor[i] = 85;
    }
    sendMessage(environment);
    return true;
}

// Describes the document to the application; no pixels are sent here, they are fetched later
// through OnReadInput. The image and image-again steps differ only in the selector.
bool TestPeer::SendImage(int selector)
{
    PeerPicture const& d = options_.document;
    msgSendOneImage image(static_cast<msgBase::enSelector>(selector));
    image.imageId = 1;
    image.bytesPerChannel = static_cast<uint8_t>(d.bytesPerChannel);
    bool const selected = !options_.mask.samples.empty();
    image.hasMask = selected ? 1 : 0;
    image.hasSelection = selected ? 1 : 0;
    WriteMessageText(image.documentName, sizeof image.documentName, u"Peer document", 255);
    image.layerArea = msgRect{0, d.width, 0, d.height};
    image.documentArea = image.layerArea;
    // The selection is kept as X0,Y0,X1,Y1 but the rectangle takes left, right, top, bottom:
    // 10,20,110,220 becomes {10, 110, 20, 220}.
    image.selectionBounds = selected ? msgRect{options_.selection[0], options_.selection[2],
                                               options_.selection[1], options_.selection[3]}
                                     : image.layerArea;
    image.colorSpace = d.channels >= 3 ? 0 : 4;
    // Two and four channels mean that the last one is alpha: 4 gives 3 colour channels plus alpha,
    // 2 gives 1 plus alpha, while 3 and 1 have none.
    image.colorChannels = static_cast<uint8_t>(d.channels >= 3 ? 3 : 1);
    image.hasAlpha = (d.channels == 4 || d.channels == 2) ? 1 : 0;
    sendMessage(image);
    return true;
}

bool TestPeer::SendParameters()
{
    std::vector<char> const& block = options_.parameterBlock;
    // Takes at least one byte, so that an empty parameter block still gets a buffer. The message
    // carries only the buffer's name, so the buffer has to stay alive until the reply is in.
    IPCMemoryBuffer buffer("SetParams", session(),
                           static_cast<int32_t>(std::max<std::size_t>(block.size(), 1)), true);
    std::memcpy(buffer.GetAddress(), block.data(), block.size());
    msgSetParameters set;
    WriteMessageName(set.fileName, buffer.GetFileName());
    auto const reply = callRemoteFunction(set, 60000, true);
    Record("recv 11 result=" + std::to_string(reply->result));
    return reply->result == 0;
}

bool TestPeer::Render()
{
    // Cleared before sending, otherwise the result of an earlier render would end the wait at
    // once.
    finished_ = false;
    sendMessage(msgRenderAll());
    if (!ServeUntil([this] { return finished_; }, options_.waitSeconds))
    {
        Record("error no render result");
        return false;
    }
    // Set by OnFinished while ServeUntil was running; only a result of 0 passes the step.
    return finishedResult_ == 0;
}

bool TestPeer::Quit()
{
    sendMessage(msgQuit());
    // Waits for the end of the process, not for a message, so the condition is never true.
    // ApplicationRunning fills in exitStatus_ on the way, and a value still below 0 means that the
    // time ran out.
    ServeUntil([] { return false; }, options_.waitSeconds);
    if (exitStatus_ < 0)
        Record("error the application did not end");
    return exitStatus_ == 0;
}

// Gives up ownership of the peer's channel before announcing the detachment. No answer is awaited,
// so success means only that the message was sent.
bool TestPeer::Detach()
{
    ownChannel()->setOwnership(false);
    msgDetaching detach;
    detach.result = 600;
    sendMessage(detach);
    return true;
}

bool TestPeer::BadNames()
{
    // Names of buffers that are not there, that climb out of the folder, that fill the field
    // without an end, or that are empty: each is refused with a nonzero result, and the server
    // lives on.
    std::string const names[] = {"NoSuchBuffer", "../../../../etc/passwd",
                                 std::string(kMessageNameBytes, 'A'), "", "/dev/zero"};
    bool refused = true;
    for (std::string const& name : names)
    {
        msgSetParameters set;
        WriteMessageName(set.fileName, name);
        int32_t const setResult = callRemoteFunction(set, 60000, true)->result;
        msgGetParameters get;
        WriteMessageName(get.fileName, name);
        int32_t const getResult = callRemoteFunction(get, 60000, true)->result;
        Record("bad-name '" + name + "' set=" + std::to_string(setResult) +
               " get=" + std::to_string(getResult));
        // The loop goes on after a name was accepted, so the record holds the results for the
        // whole list.
        refused = refused && setResult != 0 && getResult != 0;
    }
    // A selector without a handler is dropped by the server.
    msgResult<static_cast<msgBase::enSelector>(26)> unknown;
    sendMessage(unknown);
    // A server that still answers has survived the names and the unknown selector. The ping is
    // skipped when a name was accepted, as the step has failed by then.
    return refused && Ping();
}

bool TestPeer::OversizeAreas()
{
    struct Spoilt
    {
        char const* name;
        msgRect layer;
        int depth;
        int channels;
    };
    // Edges run left, right, top, bottom. "huge" fits 32-bit edges, but its 4e18 pixels x 3
    // channels exceed a signed 64-bit byte count. "inverted" is 10 - 50 = -40 wide, and
    // "overflowing" is 4294967294 wide, too much for an int32_t. The last two have a small area,
    // so only their layout is unusual.
    Spoilt const cases[] = {{"huge", {0, 2000000000, 0, 2000000000}, 1, 3},
                            {"inverted", {50, 10, 0, 10}, 1, 3},
                            {"overflowing", {-2147483647, 2147483647, 0, 10}, 1, 3},
                            {"depth 4", {0, 10, 0, 10}, 4, 3},
                            {"eight channels", {0, 10, 0, 10}, 1, 8}};
    for (Spoilt const& c : cases)
    {
        msgSendOneImage image;
        image.imageId = 9;
        image.bytesPerChannel = static_cast<uint8_t>(c.depth);
        image.layerArea = c.layer;
        image.documentArea = c.layer;
        image.selectionBounds = c.layer;
        image.colorChannels = static_cast<uint8_t>(c.channels);
        // No reply is awaited for these, so how the server took them is judged only by the query
        // after the loop.
        sendMessage(image);
        Record(std::string("oversize ") + c.name);
    }
    // The server is still there and took none of them: its parameter block is still its own.
    auto const size = callRemoteFunction(msgGetParametersSize(), 60000, true);
    Record("recv 15 result=" + std::to_string(size->result));
    return size->result > 0 && Ping();
}

// Passes whether or not the render finishes; only the record tells which it was. An exception
// still fails the step.
bool TestPeer::StopReading(int seconds)
{
    // The render is asked for, then nothing is read for a while: the server's notices pile up
    // and its calls wait.
    finished_ = false;
    sendMessage(msgRenderAll());
    Record("stop-reading " + std::to_string(seconds));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Record("reading again");
    // Serves the backlog for at most 30 seconds, or for the --wait time if that is shorter.
    ServeUntil([this] { return finished_; }, std::min(options_.waitSeconds, 30));
    Record(finished_ ? "render ended" : "render gave no result");
    return true;
}

// Sets a flag that makes OnWriteOutput end this process at the first output block. Getting past
// the wait means that no block came before the render finished, the application ended or the time
// ran out.
void TestPeer::DieMidRender()
{
    dieAtFirstBlock_ = true;
    finished_ = false;
    sendMessage(msgRenderAll());
    ServeUntil([this] { return finished_; }, options_.waitSeconds);
    Record("error the render ended before the peer could die");
}

bool TestPeer::ApplicationRunning()
{
    // Once the status is collected the child is gone for waitpid, so the stored status answers
    // from then on.
    if (application_ <= 0 || exitStatus_ >= 0)
        return false;
    int status = 0;
    // With WNOHANG this returns 0 at once while the child is still running.
    pid_t const ended = ::waitpid(application_, &status, WNOHANG);
    if (ended != application_)
        return true;
    // A death by signal is stored as 128 plus the signal number, as shells do: SIGKILL, 9, gives
    // 137. The value is never negative, so it cannot be mistaken for a status not yet known.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Record("exit " + std::to_string(exitStatus_));
    return false;
}

// Handles at most one request, waiting up to the given time for it; 0 only looks. False means that
// nothing was received.
bool TestPeer::ServeOne(int milliseconds)
{
    if (!remoteChannel())
        return false;
    unsigned char slot[kMessageSlotBytes];
    if (!remoteChannel()->timedReceiveRequest(slot, sizeof slot, milliseconds))
        return false;
    // The message lives in this stack slot, so a handler must copy whatever it wants to keep after
    // it returns.
    routeIncomingRequest(reinterpret_cast<msgBase*>(slot));
    return true;
}

// Serves requests until done() holds, the time is up or the application has ended. A handler's
// exception is recorded and the loop goes on, so one bad request does not end the step.
template <class Done> bool TestPeer::ServeUntil(Done done, int seconds)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        try
        {
            // The short wait lets an idle loop look at the deadline and the child about 20 times a
            // second. While requests keep coming, the child is not checked.
            if (ServeOne(50))
                continue;
        }
        catch (std::exception const& e)
        {
            Record(std::string("error serving: ") + e.what());
        }
        if (!ApplicationRunning())
        {
            // What the server sent before it ended is still served.
            while (ServeOne(0))
            {
            }
            // Asked once more, because a message served in the drain above may be the one that was
            // awaited.
            return done();
        }
    }
    return true;
}

void TestPeer::OnReadInput(msgBase* message)
{
    auto const& request = As<msgReadScaledInputPixels>(message);
    PeerPicture const& d = options_.document;
    int const bounds[4] = {0, 0, d.width, d.height};
    msgReadScaledInputPixelsResponse reply;
    // Stays a failure until the rows have been copied, so a refused request is answered with -1.
    reply.result = -1;
    std::string refusal;
    if (auto shared = OpenBlock(request.area, request.bytesPerRow, request.bytesPerChannel,
                                request.channelsPerPixel, request.fileName, bounds, d, refusal))
    {
        auto* to = static_cast<unsigned char*>(shared->GetAddress());
        std::size_t const row =
            static_cast<std::size_t>(request.area.right - request.area.left) * d.channels * d.bytesPerChannel;
        // The buffer starts at the area's top left corner. The target advances by the stride the
        // application asked for, while the document's rows are packed.
        for (int y = request.area.top; y < request.area.bottom; ++y, to += request.bytesPerRow)
            std::memcpy(to, d.Pixel(request.area.left, y), row);
        reply.result = 0;
    }
    Record("recv 16 area=" + Area(request.area) + " remap=" + std::to_string(request.remap) +
           (refusal.empty() ? "" : " refused=" + refusal));
    sendResponse(&reply.base, sizeof reply);
}

void TestPeer::OnReadMask(msgBase* message)
{
    auto const& request = As<msgReadScaledMaskPixels>(message);
    PeerPicture const& m = options_.mask;
    msgReadScaledMaskPixelsResponse reply;
    std::string refusal;
    if (m.samples.empty())
        reply.written = 0; // no mask: everything is selected
    else
    {
        int const(&s)[4] = options_.selection;
        // The area is in document coordinates, so it must lie inside the selection, which is the
        // only part the mask covers.
        reply.result = -1;
        if (auto shared = OpenBlock(request.area, request.bytesPerRow, request.bytesPerChannel,
                                    request.channelsPerPixel, request.fileName, s, m, refusal))
        {
            auto* to = static_cast<unsigned char*>(shared->GetAddress());
            // No channel count is needed here, as Main accepts only a mask with one channel.
            std::size_t const row =
                static_cast<std::size_t>(request.area.right - request.area.left) * m.bytesPerChannel;
            // Shifted by the selection's corner: with a selection starting at 10,20, document
            // pixel 15,22 is mask pixel 5,2.
            for (int y = request.area.top; y < request.area.bottom; ++y, to += request.bytesPerRow)
                std::memcpy(to, m.Pixel(request.area.left - s[0], y - s[1]), row);
            reply.result = 0;
            reply.written = 1;
        }
    }
    Record("recv 18 area=" + Area(request.area) + " remap=" + std::to_string(request.remap) +
           (refusal.empty() ? "" : " refused=" + refusal));
    sendResponse(&reply.base, sizeof reply);
}

void TestPeer::OnWriteOutput(msgBase* message)
{
    auto const& request = As<msgWriteOutputPixels>(message);
    if (dieAtFirstBlock_)
    {
        // Leaves before the block is acknowledged. _exit runs no destructors, so ~TestPeer neither
        // asks the application to quit nor kills it, and the application has to notice the loss of
        // its peer itself.
        Record("dying");
        ::_exit(3);
    }
    PeerPicture const& d = result_;
    int const bounds[4] = {0, 0, d.width, d.height};
    msgWriteOutputPixelsResponse ack;
    ack.result = -1;
    std::string refusal;
    if (auto shared = OpenBlock(request.area, request.bytesPerRow, request.bytesPerChannel,
                                request.channelsPerPixel, request.fileName, bounds, d, refusal))
    {
        std::size_t const pixelBytes = static_cast<std::size_t>(d.channels) * d.bytesPerChannel;
        auto const* from = static_cast<unsigned char const*>(shared->GetAddress());
        // Written pixel by pixel and not by rows, because PutPixel weighs each one by the
        // selection.
        for (int y = request.area.top; y < request.area.bottom; ++y, from += request.bytesPerRow)
            for (int x = request.area.left; x < request.area.right; ++x)
                PutPixel(x, y, from + static_cast<std::size_t>(x - request.area.left) * pixelBytes);
        ack.result = 0;
        // Counts accepted blocks only. Render does not reset it, so the number in the record runs
        // on over several renders.
        ++outputBlocks_;
    }
    Record("recv 20 area=" + Area(request.area) + (refusal.empty() ? "" : " refused=" + refusal));
    sendMessage(ack);
}

void TestPeer::PutPixel(int x, int y, unsigned char const* pixel)
{
    PeerPicture& d = result_;
    PeerPicture const& m = options_.mask;
    std::size_t const pixelBytes = static_cast<std::size_t>(d.channels) * d.bytesPerChannel;
    if (m.samples.empty())
    {
        std::memcpy(d.Pixel(x, y), pixel, pixelBytes);
        return;
    }
    // As a host does with a filter's output: outside the selection nothing changes, inside it the
    // new pixel is mixed with the old one by the selection's value there.
    int const* s = options_.selection;
    if (x < s[0] || y < s[1] || x >= s[2] || y >= s[3])
        return;
    unsigned char const* weightAt = m.Pixel(x - s[0], y - s[1]);
    // At two bytes a channel, a weight of 32768 already means fully selected; larger mask values
    // are cut down to it.
    int64_t const full = d.bytesPerChannel == 1 ? 255 : 32768;
    int64_t weight = 0;
    if (d.bytesPerChannel == 1)
        weight = weightAt[0];
    else
    {
        uint16_t w = 0;
        std::memcpy(&w, weightAt, 2);
        weight = std::min<int64_t>(w, full);
    }
    unsigned char* to = d.Pixel(x, y);
    for (int c = 0; c < d.channels; ++c)
    {
        int64_t before = 0;
        int64_t after = 0;
        if (d.bytesPerChannel == 1)
        {
            before = to[c];
            after = pixel[c];
        }
        else
        {
            uint16_t b = 0, a = 0;
            std::memcpy(&b, to + 2 * c, 2);
            std::memcpy(&a, pixel + 2 * c, 2);
            before = b;
            after = a;
        }
        // Rounds to nearest in both directions: integer division cuts towards zero, so the half
        // takes the sign of the change. From 100 to 200 at weight 129, (12900 + 127) / 255 = 51
        // gives 151; from 200 to 100 it is -51 and gives 149. Weight 0 returns the old value
        // exactly and full weight the new one.
        int64_t const half = after >= before ? full / 2 : -full / 2;
        int64_t const mixed = before + ((after - before) * weight + half) / full;
        if (d.bytesPerChannel == 1)
            to[c] = static_cast<unsigned char>(mixed);
        else
        {
            uint16_t const v = static_cast<uint16_t>(mixed);
            std::memcpy(to + 2 * c, &v, 2);
        }
    }
}

// Ends the wait of the render steps, whose condition reads finished_. Nothing is sent back.
void TestPeer::OnFinished(msgBase* message)
{
    auto const& finished = As<msgFinishedRenderingImage>(message);
    finished_ = true;
    finishedResult_ = finished.result;
    Record("recv 24 image=" + std::to_string(finished.imageId) +
           " result=" + std::to_string(finished.result) + " blocks=" + std::to_string(outputBlocks_));
}

void TestPeer::OnConvertColor(msgBase* message)
{
    // No colour engine here: every colour stays as it is.
    msgConvertColor reply = As<msgConvertColor>(message);
    // The reply is a copy of the request, so the colours return untouched and only the result is
    // set.
    reply.result = 0;
    Record("recv 31 from=" + std::to_string(reply.sourceColorSpace) +
           " to=" + std::to_string(reply.targetColorSpace));
    sendResponse(&reply.base, sizeof reply);
}

// Refuses every image conversion with -1, whatever the colour spaces; the buffer is not opened.
void TestPeer::OnConvertImage(msgBase* message)
{
    auto const& request = As<msgConverByteImageColorSpace>(message);
    msgConverByteImageColorSpaceResponse reply;
    reply.result = -1;
    Record("recv 32 from=" + std::to_string(request.sourceColorSpace) +
           " to=" + std::to_string(request.targetColorSpace));
    sendResponse(&reply.base, sizeof reply);
}

void TestPeer::OnColorCorrect(msgBase*)
{
    // As a host without display correction: answered at once, nothing converted.
    msgColorCorrectResponse reply;
    reply.result = 1;
    Record("recv 34");
    sendResponse(&reply.base, sizeof reply);
}

// Reports failure at once, as there is nobody here to pick a colour.
void TestPeer::OnPickColor(msgBase*)
{
    msgPickColor reply;
    reply.failed = 1;
    Record("recv 30");
    sendResponse(&reply.base, sizeof reply);
}

// Only records the numbers; no answer is sent.
void TestPeer::OnProgress(msgBase* message)
{
    auto const& progress = As<msgProgressAndAbort>(message);
    Record("recv 36 progress=" + std::to_string(progress.progress) +
           " total=" + std::to_string(progress.total));
}

// Serves both kOnOK and kOnCancel, which the recorded selector tells apart. No state changes, so a
// decision does not end a wait.
void TestPeer::OnDecision(msgBase* message)
{
    Record("recv " + std::to_string(message->selector));
}
