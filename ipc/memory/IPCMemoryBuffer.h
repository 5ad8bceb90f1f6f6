#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// A shared byte buffer: a file in the shared-memory folder that both processes map. The file holds
/// the data size N as an int32, then N data bytes, then one byte that is not mapped. The creator
/// (owner) makes, grows and finally deletes the file; an opener only maps and unmaps it.
/// Failures throw InterProcessException.
class IPCMemoryBuffer
{
public:
    /// Owner: creates the file base + suffix (+ the creation counter when counterFlag is set) with
    /// size data bytes, reading as zeros.
    IPCMemoryBuffer(std::string const& name, std::string const& suffix, int32_t size, bool counterFlag);
    /// An opener, not mapped until OpenExisting.
    explicit IPCMemoryBuffer(bool counterFlag);
    ~IPCMemoryBuffer();

    IPCMemoryBuffer(IPCMemoryBuffer const&) = delete;
    IPCMemoryBuffer& operator=(IPCMemoryBuffer const&) = delete;

    /// Maps the existing file fileName of the peer (names arrive in messages). Only a plain name of
    /// at most 32 letters, digits and '_' is opened; anything else throws before any file is touched.
    /// Does nothing on an owner.
    void OpenExisting(std::string const& fileName);

    /// (Re)creates the file (owner) or (re)maps it (opener).
    void newBuffer();

    /// The data bytes, or null when nothing is mapped.
    void* GetAddress() const;
    /// N when mapped, 0 otherwise.
    int32_t GetSize() const;

    /// On the owner, when size > N: replaces the file by a new one of size data bytes (under the next
    /// counter name when the counter flag is set) and returns true. Never shrinks.
    bool ResizeIfNeeded(int size);

    std::string const& GetFileName() const { return fileName_; }
    bool IsOwner() const { return owner_; }
    /// Hands the duty of deleting the file over: the owner deletes it when destroyed.
    void SetOwnership(bool owner);

private:
    friend class NamedCondition;
    friend class MessageQueue;
    friend class NamedMutex;

    /// OpenExisting for the names the library derives itself (conditions, queues), which may be
    /// longer than a message field.
    void OpenNamed(std::string const& fileName, std::size_t maxNameBytes);
    void CreateFile();
    void MapExisting();
    void Unmap();

    bool counterFlag_;
    std::string fileName_;
    std::string baseName_;
    std::string suffix_;
    int32_t size_ = 0;
    bool owner_ = false;
    int32_t counter_ = 0;
    unsigned char* mapping_ = nullptr;
};
