// The processor time the decoding process spends on an XMP packet at the
// bounds of what it carries (photo_metadata.h), for the shapes that cost
// Exiv2 most for their size: Exiv2 parsing the packet (Parse), and the whole
// of the decoding process's work on it (Carry: the count of its text, the
// parse, the correction for the saved picture, the writing anew and the
// count of what was written). Each shape is as large as the count lets
// through: the largest packet of the shape within every bound.
//
//   - distinct properties in one schema, as elements and as attributes;
//   - attributes in rdf: (each a property to the XMP toolkit), and on
//     x:xmpmeta, outside rdf:RDF (none a property);
//   - empty elements outside rdf:RDF;
//   - items of one bag; items of a bag that stands last in a schema of 100
//     properties (its path is found again for each item);
//   - structures of 100 fields side by side;
//   - nested structures, each holding ten fields and the next;
//   - many namespaces, one property in each;
//   - 900 properties named in one long namespace.
//
// Goal: each shape within a small part of the least time a picture's decode
// may take (decode_time_limits.h: 5 s to start, read the header and the
// camera data, for a processor three times slower than this one and busy):
// a few tens of milliseconds for the whole carry.
//
// Measured on an 8-core 2.1 GHz machine busy with other work (processor
// time, best of three), at the bounds of 10000 elements and attributes,
// 500000 lookups, 200 namespaces and 2 MB of namespaces' names:
//                                           Parse     Carry
//   properties in one schema (1000)        11.9 ms   11.8 ms
//   attributes in one schema (1000)         7.8 ms   11.9 ms
//   rdf: attributes (1000)                  7.4 ms   12.3 ms
//   attributes on x:xmpmeta (about 10000)   8.6 ms    8.5 ms
//   elements outside rdf:RDF (10000)        2.1 ms    2.6 ms
//   items of one bag (about 10000)         11.5 ms   18.5 ms
//   items of a bag last in a schema (4950) 11.6 ms   18.3 ms
//   structures of 100 fields (about 62)    13.4 ms   25.4 ms
//   nested structures                      12.8 ms    9.6 ms
//   namespaces (200)                        2.5 ms    4.3 ms
//   a long namespace (900 x 2.3 KB)        12.7 ms   18.9 ms
// (Exiv2 writes a structure that holds another in a description of its
// own, twice as deep: the nested structures carried are half as deep as
// those parsed.) Bounds set from bytes rather than cost (50000 properties,
// 1000 side by side, 1000 namespaces) let through 49 structures of 1000
// fields, which took Exiv2 0.69 s to parse and 0.19 s to write anew on the
// same machine.

#include "image/camera_data/camera_data_common.h"
#include "image/camera_data/xmp_property_count.h"
#include "image/decoder/camera_read/camera_data_read.h"
#include "image/decoder/camera_read/xmp_read.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <time.h>

#include <cstdio>
#include <functional>
#include <string>

namespace
{

double ProcessorSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::string Number(size_t i)
{
    return std::to_string(i);
}

// A packet as writers lay one out, around `description` (the description's
// own attributes and content), with `meta` after x:xmpmeta's name and
// `outside` before rdf:RDF.
std::string Packet(const std::string& attributes, const std::string& content, const std::string& meta = "",
                   const std::string& outside = "")
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"" +
           meta + ">" + outside +
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:t=\"http://example.com/t/1.0/\"" +
           attributes + ">" + content + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

std::string Elements(size_t n, size_t from = 0)
{
    std::string elements;
    for (size_t i = from; i < from + n; ++i)
        elements += "<t:p" + Number(i) + ">v</t:p" + Number(i) + ">";
    return elements;
}

std::string Bag(size_t items)
{
    std::string bag = "<t:bag><rdf:Bag>";
    for (size_t i = 0; i < items; ++i)
        bag += "<rdf:li>v" + Number(i) + "</rdf:li>";
    return bag + "</rdf:Bag></t:bag>";
}

std::string PropertiesInOneSchema(size_t n)
{
    return Packet("", Elements(n));
}

std::string AttributesInOneSchema(size_t n)
{
    std::string attributes;
    for (size_t i = 0; i < n; ++i)
        attributes += " t:p" + Number(i) + "=\"v\"";
    return Packet(attributes, "");
}

std::string RdfAttributes(size_t n)
{
    std::string attributes;
    for (size_t i = 0; i < n; ++i)
        attributes += " rdf:p" + Number(i) + "=\"v\"";
    return Packet(attributes, "");
}

std::string AttributesOutsideRdf(size_t n)
{
    std::string attributes;
    for (size_t i = 0; i < n; ++i)
        attributes += " x:p" + Number(i) + "=\"v\"";
    return Packet("", "<t:p>v</t:p>", attributes);
}

std::string ElementsOutsideRdf(size_t n)
{
    std::string elements;
    for (size_t i = 0; i < n; ++i)
        elements += "<x:e/>";
    return Packet("", "<t:p>v</t:p>", "", elements);
}

std::string ItemsOfOneBag(size_t n)
{
    return Packet("", Bag(n));
}

std::string ItemsOfABagLastInASchema(size_t n)
{
    return Packet("", Elements(100) + Bag(n));
}

std::string StructuresSideBySide(size_t n)
{
    std::string structures;
    for (size_t s = 0; s < n; ++s)
        structures += "<t:s" + Number(s) + " rdf:parseType=\"Resource\">" + Elements(100) + "</t:s" + Number(s) + ">";
    return Packet("", structures);
}

std::string NestedStructures(size_t n)
{
    std::string nested;
    for (size_t level = 0; level < n; ++level)
        nested += Elements(10) + "<t:inner rdf:parseType=\"Resource\">";
    nested += Elements(10);
    for (size_t level = 0; level < n; ++level)
        nested += "</t:inner>";
    return Packet("", nested);
}

std::string ManyNamespaces(size_t n)
{
    std::string properties;
    for (size_t i = 0; i < n; ++i)
        properties += "<n" + Number(i) + ":p xmlns:n" + Number(i) + "=\"http://example.com/n" + Number(i) + "/\">v</n" +
                      Number(i) + ":p>";
    return Packet("", properties);
}

// 900 properties named in one namespace whose name takes `n` bytes.
std::string PropertiesInALongNamespace(size_t n)
{
    std::string properties;
    for (size_t i = 0; i < 900; ++i)
        properties += "<l:p" + Number(i) + ">v</l:p" + Number(i) + ">";
    return Packet(" xmlns:l=\"http://example.com/" + std::string(n, 'l') + "/\"", properties);
}

using gShape = std::function<std::string(size_t)>;

// The largest packet of the shape that `passes`, which a packet of the
// shape passes up to some size and not after.
std::string Largest(const gShape& shape, const std::function<bool(const std::string&)>& passes)
{
    size_t within = 0, over = 1;
    while (passes(shape(over)))
    {
        within = over;
        over *= 2;
    }
    while (over - within > 1)
    {
        const size_t middle = within + (over - within) / 2;
        (passes(shape(middle)) ? within : over) = middle;
    }
    return shape(within);
}

// Within every bound the count holds.
bool Counted(const std::string& packet)
{
    return gXmpTextLeftOut(packet) == 0;
}

gFoundXmpPacket Found(const std::string& packet)
{
    gFoundXmpPacket found;
    found.found = gXmpPacketFound::Found;
    found.packet = packet;
    return found;
}

// Carried whole: Exiv2's writing of what it read is held to the bounds too,
// and may take a few more elements (the saved picture's orientation and
// sizes) or nest deeper (a structure that holds another is written in a
// description of its own).
bool Carried(const std::string& packet)
{
    gPhotoMetadata read;
    gCarryXmp(gReadXmpPacket(Found(packet)), 64, 48, &read);
    return !read.xmp.empty();
}

void Counters(benchmark::State& state, const std::string& packet)
{
    const gXmpPropertyCount counted = gCountXmpProperties(packet);
    state.counters["KB"] = double(packet.size()) / 1024.0;
    state.counters["nodes"] = double(counted.nodes);
    state.counters["lookups"] = double(counted.lookups);
    state.counters["namespaces"] = double(counted.namespaces);
}

void Parse(benchmark::State& state, const gShape& shape)
{
    gPreparePhotoMetadata();
    const std::string packet = Largest(shape, Counted);
    Counters(state, packet);
    size_t properties = 0;
    for (auto _ : state)
    {
        Exiv2::XmpData parsed;
        const double start = ProcessorSeconds();
        const int answer = Exiv2::XmpParser::decode(parsed, packet);
        state.SetIterationTime(ProcessorSeconds() - start);
        if (answer != 0)
            state.SkipWithError("Exiv2 could not read the packet");
        properties = static_cast<size_t>(parsed.count());
    }
    state.counters["properties"] = double(properties);
}

void Carry(benchmark::State& state, const gShape& shape)
{
    gPreparePhotoMetadata();
    const gFoundXmpPacket found = Found(Largest(shape, Carried));
    Counters(state, found.packet);
    for (auto _ : state)
    {
        gPhotoMetadata read;
        const double start = ProcessorSeconds();
        gCarryXmp(gReadXmpPacket(found), 64, 48, &read);
        state.SetIterationTime(ProcessorSeconds() - start);
        if (read.xmp.empty())
            state.SkipWithError("the packet was not carried");
    }
}

void Register(const char* name, const gShape& shape)
{
    for (const auto& measure : {std::make_pair("Parse/", &Parse), std::make_pair("Carry/", &Carry)})
        benchmark::RegisterBenchmark((std::string(measure.first) + name).c_str(),
                                     [shape, measure](benchmark::State& state) { measure.second(state, shape); })
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(false)
            ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    Register("PropertiesInOneSchema", PropertiesInOneSchema);
    Register("AttributesInOneSchema", AttributesInOneSchema);
    Register("RdfAttributes", RdfAttributes);
    Register("AttributesOutsideRdf", AttributesOutsideRdf);
    Register("ElementsOutsideRdf", ElementsOutsideRdf);
    Register("ItemsOfOneBag", ItemsOfOneBag);
    Register("ItemsOfABagLastInASchema", ItemsOfABagLastInASchema);
    Register("StructuresSideBySide", StructuresSideBySide);
    Register("NestedStructures", NestedStructures);
    Register("ManyNamespaces", ManyNamespaces);
    Register("PropertiesInALongNamespace", PropertiesInALongNamespace);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
