#pragma once

// A host application in miniature: one document and the plug-in interface of
// platform/hostapi/HostApi.h over it, so that the filter plug-ins run and are tested on a system
// where no real host exists. Every procedure call is logged. One host is active at a time (the
// procedures are plain functions and find it through a process-wide pointer).

#include "platform/hostapi/HostApi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace simhost
{

/// The document: interleaved planes (colour channels, then the transparency plane), samples of
/// depth bits (8: uint8, 16: uint16 of 0..32768, 32: float of 0..1), plus an 8-bit selection.
struct Document
{
    int32_t width = 0;
    int32_t height = 0;
    int16_t depth = 8;
    int16_t mode = hostapi::kModeRGBColor; // grey, RGB, CMYK or Lab
    bool hasTransparency = false;
    std::vector<uint8_t> pixels;    // height rows of width x Planes() samples
    std::vector<uint8_t> selection; // width x height, empty for none

    int ColorChannels() const;
    int Planes() const { return ColorChannels() + (hasTransparency ? 1 : 0); }
    int BytesPerSample() const { return depth / 8; }
    size_t PixelBytes() const { return size_t(Planes()) * BytesPerSample(); }
    /// Sample (x, y, plane) as stored (integer or float bits widened to double).
    double Sample(int x, int y, int plane) const;
    void SetSample(int x, int y, int plane, double value);
    /// A document of the size filled with a fixed pattern; throws std::invalid_argument for a
    /// mode, depth or size the host does not handle.
    static Document Make(int width, int height, int16_t depth, int16_t mode, bool transparency);
};

struct Descriptor;

class SimulatedHost
{
public:
    explicit SimulatedHost(Document document);
    ~SimulatedHost();
    SimulatedHost(SimulatedHost const&) = delete;
    SimulatedHost& operator=(SimulatedHost const&) = delete;

    hostapi::FilterRecord& Record() { return record_; }
    Document& Doc() { return document_; }

    // Settings of the run; each rewrites the matching record fields.
    void SetFilterRect(int x0, int y0, int x1, int y1);
    void SetFloating(bool floating, int floatX, int floatY, int wholeWidth, int wholeHeight);
    void SetFilterCase(int16_t filterCase) { record_.filterCase = filterCase; }
    /// Clips requests to the document; otherwise samples outside it read 0.
    void SetClipping(bool on) { clipping_ = on; }
    void SetColorServicesFail(bool fail) { colorServicesFail_ = fail; }
    void SetProperty(uint32_t key, intptr_t value) { properties_[key] = value; }
    intptr_t Property(uint32_t key) const;
    void SetDocumentName(std::u16string const& name)
    {
        documentName_.assign(reinterpret_cast<char const*>(name.data()), name.size() * 2);
    }
    /// The name property's bytes exactly as given (any length, even an odd one).
    void SetDocumentNameBytes(std::string const& bytes) { documentName_ = bytes; }
    /// The host application's identifier served as '8BIM' 'hbid' (a photo editor by default).
    void SetHostIdentifier(std::string const& identifier) { hostIdentifier_ = identifier; }
    /// Called with every progress report of the plug-in (after it is logged), on the thread that
    /// runs the plug-in: a test acts at a known point of a run through it.
    void SetProgressObserver(std::function<void(int32_t done, int32_t total)> observer)
    {
        progressObserver_ = std::move(observer);
    }
    /// Abort after this many abort tests answered "go on" (negative: never).
    void SetAbortAfter(int tests) { abortAfter_ = tests; }
    /// Dialog display for the run: null descriptor parameters when false is not wanted, so
    /// this sets playInfo of the descriptor parameters.
    void SetShowDialogs(bool show);
    void SetChooseColorResult(int16_t const rgb[3]);
    /// The colour-services space the user picks in (the components are the chosen ones as given).
    void SetChooseColorSpace(int16_t space) { chosenSpace_ = space; }

    /// Serves the requests in the record: commits the pending output, releases (and poisons) the
    /// previous buffers and fills inData, outData and maskData for the requested rectangles.
    hostapi::OSErr AdvanceState();
    /// Commits the pending output and releases every buffer, as the host does after a run.
    void ReleaseBuffers();

    // Registry, descriptors and strings.
    /// Stores a descriptor with one integer under the key (the way another plug-in registers).
    void RegisterEntry(std::string const& key, uint32_t descriptorKey, int32_t value);
    bool HasRegistryEntry(std::string const& key) const;
    int32_t RegistryInteger(std::string const& key, uint32_t descriptorKey) const;

    // Accounting.
    int LiveHandles() const { return int(handles_.size()); }
    int LiveBuffers() const { return int(buffers_.size()); }
    int LiveDescriptors() const;
    int LiveStrings() const;
    /// Acquired minus released suites.
    int SuitesHeld() const { return suitesHeld_; }

    /// Every procedure call, e.g. "advanceState", "colorServices 1 0->2", "selector 3 -> 0".
    std::vector<std::string> const& Log() const { return log_; }
    int CountLog(std::string const& prefix) const;
    void ClearLog() { log_.clear(); }
    void Note(std::string line) { log_.push_back(std::move(line)); }

    // The display surface drawn by displayPixels (grown as needed).
    hostapi::DisplaySurface* Surface(int width, int height);

    /// Loads a plug-in shared object and runs it through the selectors in host order:
    /// parameters (when dialogs show), prepare, start, continue while requests remain, finish.
    /// Once start succeeded finish always follows, also after a failed continue or a request the
    /// host could not serve. Returns the first non-zero selector result, or 0; a load failure
    /// gives -1 with the reason in the log.
    int RunPlugin(std::string const& path, bool showDialogs);
    /// Runs an entry point already in memory, in the same order.
    int RunEntry(hostapi::FilterEntryPoint entry, bool showDialogs);

    static SimulatedHost* Current();

    // Internal: used by the procedures.
    hostapi::OSErr Convert(hostapi::ColorServicesInfo* info);
    hostapi::Handle NewHandle(int32_t size);
    bool OwnsHandle(hostapi::Handle h) const;
    void DisposeHandle(hostapi::Handle h);
    int32_t HandleSize(hostapi::Handle h) const;
    hostapi::OSErr SetHandleSize(hostapi::Handle h, int32_t size);
    hostapi::OSErr NewBuffer(int32_t size, hostapi::BufferID* id);
    char* BufferPointer(hostapi::BufferID id);
    void FreeBuffer(hostapi::BufferID id);
    hostapi::OSErr GetProperty(uint32_t signature, uint32_t key, intptr_t* simple, hostapi::Handle* complex);
    hostapi::OSErr PutProperty(uint32_t signature, uint32_t key, intptr_t simple);
    bool TestAbort();
    void ReportProgress(int32_t done, int32_t total);
    std::map<std::string, std::unique_ptr<Descriptor>>& Registry() { return registry_; }
    std::vector<Descriptor*>& Descriptors() { return descriptors_; }
    std::vector<std::u16string*>& Strings() { return strings_; }
    void SuiteAcquired(int delta) { suitesHeld_ += delta; }
    /// The plane read through a channel port; -1 for a port that is not one of this document's.
    int PortPlane(void const* port) const;
    /// One axis of a channel read: destination coordinate v reads document coordinate
    /// base + (v - from) x num / den.
    struct ReadAxis
    {
        int64_t base, from, num, den;
    };
    /// Copies the samples of plane over region (destination coordinates) to the destination,
    /// whose data addresses destination pixel (originX, originY).
    hostapi::OSErr ReadPlane(int plane, hostapi::VRect const& region, int32_t originX, int32_t originY,
                             ReadAxis const& ax, ReadAxis const& ay,
                             hostapi::PixelMemoryDesc const* destination);

private:
    struct Served
    {
        std::vector<uint8_t> bytes;
    };
    hostapi::OSErr Serve(hostapi::VRect rect, int lo, int hi, hostapi::Fixed rate, bool output, void*& data,
                         int32_t& rowBytes, hostapi::VRect& served);
    hostapi::OSErr ServeMask(hostapi::VRect rect, hostapi::Fixed rate, void*& data, int32_t& rowBytes);
    void CommitOutput();
    void Retire(std::unique_ptr<Served>& buffer);
    void SyncBigDocument();

    Document document_;
    hostapi::FilterRecord record_{};
    hostapi::BigDocumentStruct big_{};
    hostapi::PIDescriptorParameters descriptorParameters_{};
    hostapi::DocumentInfo documentInfo_{};
    std::vector<hostapi::ReadChannelDesc> channels_;
    std::vector<int> ports_; // one per plane; a port is the address of its entry
    bool clipping_ = false;
    bool colorServicesFail_ = false;
    int abortAfter_ = -1;
    std::function<void(int32_t, int32_t)> progressObserver_;
    int16_t chosen_[3] = {0, 0, 0};
    int16_t chosenSpace_ = hostapi::kCSRGB;
    std::map<uint32_t, intptr_t> properties_;
    std::string documentName_ = std::string("U\0n\0t\0i\0t\0l\0e\0d\0", 16); // UTF-16 bytes
    std::string hostIdentifier_ = "com.adobe.Photoshop";
    std::map<char**, std::vector<char>> handles_;
    std::map<hostapi::BufferID, std::vector<char>> buffers_;
    std::map<std::string, std::unique_ptr<Descriptor>> registry_;
    std::vector<Descriptor*> descriptors_;
    std::vector<std::u16string*> strings_;
    int suitesHeld_ = 0;
    std::vector<std::string> log_;

    std::unique_ptr<Served> in_, out_, mask_;
    std::vector<std::unique_ptr<Served>> retired_;
    hostapi::VRect outServed_{};
    int outLo_ = 0, outHi_ = -1;
    int outScale_ = 1;

    std::vector<uint8_t> surfacePixels_;
    hostapi::DisplaySurface surface_{};
};

/// 0xDB: what a released host buffer holds, so a stale read shows.
constexpr uint8_t kPoison = 0xDB;

} // namespace simhost
