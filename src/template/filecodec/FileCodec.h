#pragma once
// Reads every template data file, whatever its form: plain, scrambled pack or AES pack. Probe the form
// with getFileCodecVersion, construct a codec of that version, decodePack, then read mText / mLength.
// Writes no log lines; failures show only in the bool results. One codec per file; no shared state.

#include <cstdint>
#include <string>

enum FileCodecVersion : int {
    FileCodecVersionPlain = 0,  // the file's bytes as they are
    FileCodecVersionPack = 1,   // scrambled pack
    FileCodecVersionAES = 2,    // AES pack
};

class FileCodec {
public:
    explicit FileCodec(FileCodecVersion version);
    ~FileCodec();
    FileCodec(const FileCodec&) = delete;
    FileCodec& operator=(const FileCodec&) = delete;

    // The form of the file at path. A file without the pack magic (or shorter than a pack header) is
    // plain; a file with it is an AES pack when its header and last block say so, else a scrambled pack
    // (whose reader rejects a pack that matches neither form).
    static FileCodecVersion getFileCodecVersion(const std::string& path);

    // Empties the text, then reads the file in this codec's form. A plain file that cannot be opened
    // gives an empty text and still true; a pack that cannot be read gives false and an empty text.
    // Every template data file is a JSON document: a file larger than one may be (JsonUtil::kMaxBytes)
    // is not read; false, with the reason in mProblem.
    bool decodePack(const std::string& path);
    // Writes the first mLength bytes of the text to outPath; false when there are none or on failure.
    bool unpack(const std::string& outPath);
    // Packs folder + "/" + name into outPath in this codec's form (scrambled or AES); false for plain.
    bool createPack(const std::string& folder, const std::string& name, const std::string& outPath);

    FileCodecVersion mVersion;
    std::string mText;     // the decoded bytes; mText.c_str() is zero-terminated
    uint64_t mLength = 0;  // the number of meaningful bytes of mText
    std::string mProblem;  // why decodePack refused the file for its size, else empty
};
