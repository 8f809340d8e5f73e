// The profile in pprof's format (report_pprof.h).
#include "tools/report/report_pprof.h"

#include <zlib.h>
#include <map>
#include <vector>

#include "pb_encode.h"

// The field numbers of profile.proto that the file uses.
enum ReportPprofField : uint32_t {
    // A field number has meaning only inside its own message, so the numbers restart at 1 with
    // each message and the enumerator's prefix tells which message it belongs to. A number paired
    // with the wrong message still encodes without an error, but readers then take the value for
    // another field.
    REPORTPPROF_PROFILE_SAMPLE_TYPE = 1,
    REPORTPPROF_PROFILE_SAMPLE = 2,
    REPORTPPROF_PROFILE_MAPPING = 3,
    REPORTPPROF_PROFILE_LOCATION = 4,
    REPORTPPROF_PROFILE_FUNCTION = 5,
    REPORTPPROF_PROFILE_STRING_TABLE = 6,
    REPORTPPROF_PROFILE_DURATION_NANOS = 10,
    REPORTPPROF_PROFILE_PERIOD_TYPE = 11,
    REPORTPPROF_PROFILE_PERIOD = 12,
    REPORTPPROF_VALUE_TYPE_TYPE = 1,
    REPORTPPROF_VALUE_TYPE_UNIT = 2,
    REPORTPPROF_SAMPLE_LOCATION_ID = 1,
    REPORTPPROF_SAMPLE_VALUE = 2,
    REPORTPPROF_SAMPLE_LABEL = 3,
    REPORTPPROF_LABEL_KEY = 1,
    REPORTPPROF_LABEL_STR = 2,
    REPORTPPROF_MAPPING_ID = 1,
    REPORTPPROF_MAPPING_MEMORY_START = 2,
    REPORTPPROF_MAPPING_MEMORY_LIMIT = 3,
    REPORTPPROF_MAPPING_FILENAME = 5,
    REPORTPPROF_MAPPING_HAS_FUNCTIONS = 7,
    REPORTPPROF_LOCATION_ID = 1,
    REPORTPPROF_LOCATION_MAPPING_ID = 2,
    REPORTPPROF_LOCATION_ADDRESS = 3,
    REPORTPPROF_LOCATION_LINE = 4,
    REPORTPPROF_LINE_FUNCTION_ID = 1,
    REPORTPPROF_FUNCTION_ID = 1,
    REPORTPPROF_FUNCTION_NAME = 2,
    REPORTPPROF_FUNCTION_SYSTEM_NAME = 3,
};

// One message being encoded, its bytes written through a nanopb output stream; a message inside
// another is encoded apart and then written as its bytes.
class CReportPprofMessage {
public:
    CReportPprofMessage()
    {
        // The state is left null here because Stream() sets it before each use. The size limit is
        // the largest possible one, since the string behind the stream grows as needed.
        stream = pb_ostream_t{};
        stream.callback = Append;
        stream.max_size = SIZE_MAX;
    }
    CReportPprofMessage& Varint(uint32_t field, uint64_t value)
    {
        // A field is its tag and then its value: field 1 with value 5 becomes the bytes 08 05.
        // Once a write has failed, ok stays false and the later calls on this message write
        // nothing.
        ok = ok && pb_encode_tag(Stream(), PB_WT_VARINT, field) && pb_encode_varint(Stream(), value);
        return *this;
    }
    CReportPprofMessage& Bytes(uint32_t field, const std::string& value)
    {
        // The length goes before the bytes. Texts, nested messages and packed lists share this
        // wire type, which is why Message and Packed can both end here.
        ok = ok && pb_encode_tag(Stream(), PB_WT_STRING, field) &&
             pb_encode_string(Stream(), (const pb_byte_t*)value.data(), value.size());
        return *this;
    }
    CReportPprofMessage& Message(uint32_t field, const CReportPprofMessage& inner)
    {
        // A failure in the inner message passes to the outer one, so checking the outermost ok
        // covers the whole tree. The inner bytes are copied at this call; fields added to the
        // inner message afterwards do not reach the outer one.
        ok = ok && inner.ok;
        return Bytes(field, inner.bytes);
    }
    // A repeated number field, packed as proto3 packs it.
    CReportPprofMessage& Packed(uint32_t field, const std::vector<uint64_t>& values)
    {
        // The values stand one after another without tags: 3 and 300 become 03 AC 02, behind a
        // length of 3. An empty list still writes its tag and a length of 0.
        CReportPprofMessage packed;
        for (uint64_t value : values)
            packed.ok = packed.ok && pb_encode_varint(packed.Stream(), value);
        return Message(field, packed);
    }
    std::string bytes;
    bool ok = true;

private:
    // The stream writes into this message's bytes, wherever a copy of it has moved them.
    pb_ostream_t* Stream()
    {
        stream.state = &bytes;
        return &stream;
    }
    static bool Append(pb_ostream_t* stream, const pb_byte_t* buffer, size_t count)
    {
        static_cast<std::string*>(stream->state)->append((const char*)buffer, count);
        return true;
    }
    pb_ostream_t stream;
};

// The string table: each text once, the empty one first, as the format asks.
class CReportPprofStrings {
public:
    CReportPprofStrings() { Of(""); }
    uint64_t Of(const std::string& text)
    {
        auto found = numbers.find(text);
        if (found != numbers.end())
            return found->second;
        texts.push_back(text);
        // The number is the text's position in texts, so entries must never be reordered or
        // removed once handed out.
        return numbers[text] = texts.size() - 1;
    }
    std::vector<std::string> texts;

private:
    std::map<std::string, uint64_t> numbers;
};

static CReportPprofMessage ReportPprof_ValueType(const char* type, const char* unit, CReportPprofStrings* strings)
{
    CReportPprofMessage value;
    value.Varint(REPORTPPROF_VALUE_TYPE_TYPE, strings->Of(type)).Varint(REPORTPPROF_VALUE_TYPE_UNIT, strings->Of(unit));
    return value;
}

// Mappings are numbered from 1 in the profile's order of modules.
static void ReportPprof_Mappings(const ReportProfile& profile, CReportPprofStrings* strings, CReportPprofMessage* out)
{
    // Numbering starts at 1 because 0 stands for no mapping. ReportPprof_Frames derives the same
    // numbers from the same order, so the two loops must change together.
    for (size_t i = 0; i < profile.modules.size(); i++) {
        const ReportProfilesModule& module = profile.modules[i];
        CReportPprofMessage mapping;
        // The limit is the first address past the image. Its sum is made in 64 bits: base
        // 0xFFFF0000 with size 0x10000 gives 0x100000000, which 32 bits would wrap to 0.
        mapping.Varint(REPORTPPROF_MAPPING_ID, i + 1).Varint(REPORTPPROF_MAPPING_MEMORY_START, module.base)
            .Varint(REPORTPPROF_MAPPING_MEMORY_LIMIT, (uint64_t)module.base + module.size)
            .Varint(REPORTPPROF_MAPPING_FILENAME, strings->Of(module.path))
            .Varint(REPORTPPROF_MAPPING_HAS_FUNCTIONS, 1);
        out->Message(REPORTPPROF_PROFILE_MAPPING, mapping);
    }
}

// A location and a function a frame, both numbered as the frame from 1.
static void ReportPprof_Frames(const ReportProfile& profile, CReportPprofStrings* strings, CReportPprofMessage* out)
{
    // Frames refer to modules by name. If two modules share a name, the later one's number
    // replaces the earlier one's.
    std::map<std::string, uint64_t> mappings;
    for (size_t i = 0; i < profile.modules.size(); i++)
        mappings[profile.modules[i].name] = i + 1;
    for (size_t i = 0; i < profile.frames.size(); i++) {
        const ReportProfilesFrame& frame = profile.frames[i];
        CReportPprofMessage location, line, function;
        line.Varint(REPORTPPROF_LINE_FUNCTION_ID, i + 1);
        location.Varint(REPORTPPROF_LOCATION_ID, i + 1);
        auto mapping = mappings.find(frame.module);
        // A frame whose module is not in the list gets no mapping field, which a proto3 reader
        // takes as 0, no mapping.
        if (mapping != mappings.end())
            location.Varint(REPORTPPROF_LOCATION_MAPPING_ID, mapping->second);
        if (frame.address)
            location.Varint(REPORTPPROF_LOCATION_ADDRESS, frame.address);
        // The line holds just the function's number and must be finished before it is copied into
        // the location, as the location must be before it goes into the profile.
        location.Message(REPORTPPROF_LOCATION_LINE, line);
        out->Message(REPORTPPROF_PROFILE_LOCATION, location);
        function.Varint(REPORTPPROF_FUNCTION_ID, i + 1).Varint(REPORTPPROF_FUNCTION_NAME, strings->Of(frame.name))
            .Varint(REPORTPPROF_FUNCTION_SYSTEM_NAME, strings->Of(frame.name));
        out->Message(REPORTPPROF_PROFILE_FUNCTION, function);
    }
}

// pprof lists a sample's locations from the innermost to the outermost.
static void ReportPprof_Samples(const ReportProfile& profile, CReportPprofStrings* strings, CReportPprofMessage* out)
{
    for (const ReportProfilesSample& sample : profile.samples) {
        std::vector<uint64_t> locations;
        // The frames are stored outermost first, so they are walked backwards: frames 4, 7, 2 give
        // locations 3, 8, 5. The test comes before the decrement, so an empty stack skips the loop
        // and the unsigned index does not wrap within it.
        for (size_t i = sample.frames.size(); i-- > 0;)
            locations.push_back(sample.frames[i] + 1);
        CReportPprofMessage message;
        // A sample carries one value for each sample type of the profile, in the same order.
        // ReportPprof_Encode declares one type, so there is one value.
        message.Packed(REPORTPPROF_SAMPLE_LOCATION_ID, locations).Packed(REPORTPPROF_SAMPLE_VALUE, {sample.count});
        // Samples without a thread name get no label at all.
        if (!sample.thread.empty()) {
            CReportPprofMessage label;
            label.Varint(REPORTPPROF_LABEL_KEY, strings->Of("thread"))
                .Varint(REPORTPPROF_LABEL_STR, strings->Of(sample.thread));
            message.Message(REPORTPPROF_SAMPLE_LABEL, label);
        }
        out->Message(REPORTPPROF_PROFILE_SAMPLE, message);
    }
}

static std::string ReportPprof_Encode(const ReportProfile& profile, bool* ok)
{
    // One table serves the whole profile, since the messages hold positions in it instead of
    // texts.
    CReportPprofStrings strings;
    CReportPprofMessage message;
    message.Message(REPORTPPROF_PROFILE_SAMPLE_TYPE, ReportPprof_ValueType("samples", "count", &strings));
    ReportPprof_Samples(profile, &strings, &message);
    ReportPprof_Mappings(profile, &strings, &message);
    ReportPprof_Frames(profile, &strings, &message);
    // The cast widens before multiplying: 5000 ms are 5,000,000,000 ns, more than 32 bits hold.
    message.Varint(REPORTPPROF_PROFILE_DURATION_NANOS, (uint64_t)profile.duration_ms * 1000000u)
        .Message(REPORTPPROF_PROFILE_PERIOD_TYPE, ReportPprof_ValueType("samples", "count", &strings))
        .Varint(REPORTPPROF_PROFILE_PERIOD, 1);
    // The table goes last because the steps above still add texts to it. A reader numbers the
    // entries by their order here, so they are written as they stand, the empty first one
    // included.
    for (const std::string& text : strings.texts)
        message.Bytes(REPORTPPROF_PROFILE_STRING_TABLE, text);
    *ok = message.ok;
    return message.bytes;
}

// zlib's deflate with a gzip header and trailer (window bits 15, plus 16 for gzip).
static bool ReportPprof_Gzip(const std::string& bytes, std::string* file, std::string* error)
{
    // Zeroed allocator fields make zlib use its own default allocation.
    z_stream stream = {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        *error = "the compressor could not start";
        return false;
    }
    // The bound covers the worst case, header and trailer included, so a single deflate call can
    // finish without a loop that grows the buffer.
    file->resize(deflateBound(&stream, (uLong)bytes.size()));
    stream.next_in = (Bytef*)bytes.data();
    stream.avail_in = (uInt)bytes.size();
    stream.next_out = (Bytef*)&(*file)[0];
    stream.avail_out = (uInt)file->size();
    int result = deflate(&stream, Z_FINISH);
    // Cuts the buffer from the bound to the bytes really written. This happens before the result
    // is checked, so after a failure the file may hold partial output.
    file->resize(stream.total_out);
    // Frees the compressor's state on both paths, which is why it precedes the check.
    deflateEnd(&stream);
    // With Z_FINISH, only Z_STREAM_END means that the trailer was written; Z_OK would mean the
    // output space ran out first.
    if (result != Z_STREAM_END) {
        *error = "the compressor failed";
        return false;
    }
    return true;
}

// The error text is set only when false is returned. If the encoding fails, the file string is
// left as it was.
bool ReportPprof_File(const ReportProfile& profile, std::string* file, std::string* error)
{
    bool ok = false;
    std::string bytes = ReportPprof_Encode(profile, &ok);
    if (!ok) {
        *error = "the profile could not be encoded";
        return false;
    }
    return ReportPprof_Gzip(bytes, file, error);
}
