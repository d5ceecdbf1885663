// The data-file codec: any bytes, probed and decoded as a template data file, never give a success
// whose length exceeds the text; the same bytes packed in both pack forms read back exactly.
#include <cstring>

#include "FuzzUtil.h"
#include "template/filecodec/FileCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kyfuzz::writeInput("input.bin", data, size);
    FileCodec codec(FileCodec::getFileCodecVersion(path));
    if (codec.decodePack(path)) {
        FUZZ_CHECK(codec.mLength <= codec.mText.size());
        if (codec.mVersion == FileCodecVersionPlain) {
            FUZZ_CHECK(codec.mText.size() == size && std::memcmp(codec.mText.data(), data, size) == 0);
        }
    } else {
        FUZZ_CHECK(codec.mText.empty() && codec.mLength == 0);
    }

    // Round trip: the input as a source file, packed in each form, probed and read back.
    for (FileCodecVersion version : {FileCodecVersionPack, FileCodecVersionAES}) {
        FileCodec writer(version);
        const std::string packed = kyfuzz::scratch().file("packed.bin");
        FUZZ_CHECK(writer.createPack(kyfuzz::scratch().path(), "input.bin", packed));
        FileCodec reader(FileCodec::getFileCodecVersion(packed));
        FUZZ_CHECK(reader.mVersion == version);
        FUZZ_CHECK(reader.decodePack(packed));
        FUZZ_CHECK(reader.mLength == size);
        FUZZ_CHECK(std::memcmp(reader.mText.data(), data, size) == 0);
    }
    return 0;
}
