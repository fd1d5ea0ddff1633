#include "generateid.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/functions.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace msxml::detail {
// Named apart from the other sources of the library, which may be compiled into one unit with this one.
namespace node_ids {
namespace {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256.
class Sha256 {
public:
    void Add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        length_ += size;
        if (size < block_.size() - used_) {
            std::memcpy(block_.data() + used_, bytes, size);
            used_ += size;
            return;
        }
        while (size > 0) {
            const std::size_t take = std::min(size, block_.size() - used_);
            std::memcpy(block_.data() + used_, bytes, take);
            used_ += take;
            bytes += take;
            size -= take;
            if (used_ == block_.size()) {
                Compress();
                used_ = 0;
            }
        }
    }
    Digest Finish()
    {
        const std::uint64_t bits = length_ * 8;
        block_[used_++] = 0x80;
        if (used_ > 56) {
            std::fill(block_.begin() + static_cast<std::ptrdiff_t>(used_), block_.end(), 0);
            Compress();
            used_ = 0;
        }
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(used_), block_.begin() + 56, 0);
        for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        Compress();
        Digest digest;
        for (std::size_t i = 0; i < digest.size(); ++i)
            digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
        return digest;
    }

private:
    static std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void Compress()
    {
        static constexpr std::uint32_t kRound[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
        };
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t{block_[4 * i]} << 24 | std::uint32_t{block_[4 * i + 1]} << 16 |
                   std::uint32_t{block_[4 * i + 2]} << 8 | std::uint32_t{block_[4 * i + 3]};
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::array<std::uint32_t, 8> v = state_;
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
            const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + choice + kRound[i] + w[i];
            const std::uint32_t s0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
            const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            for (int j = 7; j > 0; --j) v[j] = v[j - 1];
            v[4] += t1;
            v[0] = t1 + s0 + majority;
        }
        for (std::size_t j = 0; j < state_.size(); ++j) state_[j] += v[j];
    }

    std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> block_{};
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;
};

// Bytes in hexadecimal, lower case.
std::string Hex(const std::uint8_t* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
// The first 16 bytes of a digest: 128 bits are plenty to tell documents apart.
std::string Hex(const Digest& digest) { return Hex(digest.data(), 16); }

// What goes into a document's digest: each item a mark (a character, or the type of a node, all below 32), then
// its texts each with its length before it (7 bits a byte), so that two different documents never read the same.
void AddText(Sha256& hash, const xmlChar* text)
{
    const std::size_t length = text != nullptr ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
    std::uint8_t bytes[10];
    std::size_t used = 0;
    for (std::size_t rest = length;; rest >>= 7) {
        bytes[used++] = static_cast<std::uint8_t>((rest & 0x7f) | (rest > 0x7f ? 0x80 : 0));
        if (rest <= 0x7f) break;
    }
    hash.Add(bytes, used);
    if (length != 0) hash.Add(text, length);
}
void AddItem(Sha256& hash, char mark, const xmlChar* first = nullptr, const xmlChar* second = nullptr)
{
    hash.Add(&mark, 1);
    AddText(hash, first);
    AddText(hash, second);
}

}  // namespace

// The place of each node of a document in document order (the document 0; attributes follow their element).
// (Outside the unnamed namespace: the numbering of a run holds them.)
class Ordinals {
public:
    void Add(const void* node) { byNode_.emplace_back(reinterpret_cast<std::uintptr_t>(node), Count()); }
    // Once every node that the reading meets is added.
    void Sort() { std::sort(byNode_.begin(), byNode_.end()); }
    // The ordinal of a node; a node that the reading did not meet comes after all that it met.
    std::uint32_t Of(const void* node)
    {
        const std::pair<std::uintptr_t, std::uint32_t> key(reinterpret_cast<std::uintptr_t>(node), 0);
        const auto at = std::lower_bound(byNode_.begin(), byNode_.end(), key);
        if (at != byNode_.end() && at->first == key.first) return at->second;
        return unmet_.emplace(node, Count()).first->second;
    }

private:
    std::uint32_t Count() const { return static_cast<std::uint32_t>(byNode_.size() + unmet_.size()); }

    std::vector<std::pair<std::uintptr_t, std::uint32_t>> byNode_;  // by node
    std::unordered_map<const void*, std::uint32_t> unmet_;
};

namespace {

// The start of an element, its namespace declarations and its attributes (numbered as they come).
void AddStartTag(Sha256& hash, const xmlNode* element, Ordinals& ordinals)
{
    AddItem(hash, '<', element->ns != nullptr ? element->ns->href : nullptr, element->name);
    for (const xmlNs* ns = element->nsDef; ns != nullptr; ns = ns->next) AddItem(hash, 'n', ns->prefix, ns->href);
    for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        ordinals.Add(attribute);
        AddItem(hash, '@', attribute->ns != nullptr ? attribute->ns->href : nullptr, attribute->name);
        for (const xmlNode* part = attribute->children; part != nullptr; part = part->next)
            AddItem(hash, part->type == XML_TEXT_NODE ? 't' : '&', part->type == XML_TEXT_NODE ? part->content : part->name);
    }
    AddItem(hash, '>');
}

// Reads a document in document order: the digest of its URL and its content, and the ordinal of each node.
Digest ReadDocument(const xmlDoc* doc, Ordinals& ordinals)
{
    Sha256 hash;
    AddItem(hash, 'D', doc->URL);
    ordinals.Add(doc);
    const xmlNode* node = doc->children;
    while (node != nullptr) {
        ordinals.Add(node);
        switch (node->type) {
        case XML_ELEMENT_NODE:
            AddStartTag(hash, node, ordinals);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
            AddItem(hash, static_cast<char>(node->type), node->content);
            break;
        default:  // processing instructions, entity references, the document type
            AddItem(hash, static_cast<char>(node->type), node->name, node->content);
            break;
        }
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        // On to the next node after this one and the elements that it ends.
        for (;;) {
            if (node->type == XML_ELEMENT_NODE) AddItem(hash, '/');
            if (node->next != nullptr) {
                node = node->next;
                break;
            }
            node = node->parent;
            if (node == nullptr || node->type != XML_ELEMENT_NODE) {
                node = nullptr;
                break;
            }
        }
    }
    ordinals.Sort();
    return hash.Finish();
}

// A result tree fragment that a run made (libxslt names their documents so).
bool IsFragment(const xmlDoc* doc) { return doc->name != nullptr && doc->name[0] == ' '; }

}  // namespace
}  // namespace node_ids

class NodeIdsOfRun::Numbering {
public:
    Numbering(xsltTransformContextPtr ctxt, xmlDocPtr source) : ctxt_(ctxt)
    {
        Read read;
        sourceDigest_ = node_ids::ReadDocument(source, read.ordinals);
        sourcePrefix_ = "id" + node_ids::Hex(sourceDigest_);
        read.prefix = sourcePrefix_;
        documents_.emplace(source, std::move(read));
    }

    // The id of the node; none when libxslt failed to number a node of a fragment (the XPath error is raised).
    std::optional<std::string> IdOf(xmlXPathParserContextPtr xpath, xmlNodePtr node)
    {
        if (node->type == XML_NAMESPACE_DECL) {
            // A namespace node of a node-set is a copy that stands for the prefix on its element, which libxml2
            // puts in its next.
            const auto* ns = reinterpret_cast<const xmlNs*>(node);
            const std::size_t length = ns->prefix != nullptr ? std::strlen(reinterpret_cast<const char*>(ns->prefix)) : 0;
            std::optional<std::string> id = IdOf(xpath, reinterpret_cast<xmlNodePtr>(ns->next));
            return id ? *id + "n" + node_ids::Hex(ns->prefix, length) : id;
        }
        if (node_ids::IsFragment(node->doc)) return FragmentId(xpath, node);
        Read& read = ReadOf(node->doc);
        return read.prefix + "-" + std::to_string(read.ordinals.Of(node));
    }

private:
    struct Read {
        std::string prefix;  // "id" and the document's digest in hexadecimal
        node_ids::Ordinals ordinals;
    };

    // A document that the run reads besides its source (document(), the stylesheet), which the run reads anew:
    // its digest is that of its source's and its own, so that the runs over two sources tell its nodes apart.
    // (libxslt reads a URL once a run, and the URL is part of the digest.)
    Read& ReadOf(const xmlDoc* doc)
    {
        auto found = documents_.find(doc);
        if (found != documents_.end()) return found->second;
        Read read;
        const node_ids::Digest own = node_ids::ReadDocument(doc, read.ordinals);
        node_ids::Sha256 hash;
        hash.Add(sourceDigest_.data(), sourceDigest_.size());
        hash.Add(own.data(), own.size());
        read.prefix = "id" + node_ids::Hex(hash.Finish());
        return documents_.emplace(doc, std::move(read)).first->second;
    }

    // The nodes of a fragment live only as long as the fragment, and libxslt may put a later fragment at the same
    // place: they carry their numbers themselves, as libxslt's own generate-id() marks them. A fragment's root holds
    // libxslt's marks of the fragment: its number is that of its first node, followed by "r" (or a number of its
    // own when it holds none).
    std::optional<std::string> FragmentId(xmlXPathParserContextPtr xpath, xmlNodePtr node)
    {
        std::string root;
        if (node->type == XML_DOCUMENT_NODE) {
            root = "r";
            if (node->children == nullptr) {
                auto [at, added] = emptyFragments_.emplace(node, 0);
                if (added) at->second = ++ctxt_->currentId;
                return sourcePrefix_ + "t" + std::to_string(at->second) + root;
            }
            node = node->children;
        }
        valuePush(xpath, xmlXPathNewNodeSet(node));
        xsltGenerateIdFunction(xpath, 1);
        if (xpath->error != XPATH_EXPRESSION_OK) return std::nullopt;
        xmlXPathObjectPtr made = valuePop(xpath);
        // The number after libxslt's "id".
        const std::string number = reinterpret_cast<const char*>(made->stringval) + 2;
        xmlXPathFreeObject(made);
        return sourcePrefix_ + "t" + number + root;
    }

    xsltTransformContextPtr ctxt_;
    node_ids::Digest sourceDigest_{};
    std::string sourcePrefix_;
    std::unordered_map<const xmlDoc*, Read> documents_;
    std::unordered_map<const xmlNode*, unsigned long> emptyFragments_;
};

NodeIdsOfRun::NodeIdsOfRun(xsltTransformContextPtr ctxt, xmlDocPtr source) : ctxt_(ctxt), source_(source)
{
    // In place of libxslt's generate-id(), before any expression of the stylesheet runs: an expression keeps the
    // function that it met first.
    const xmlChar* const name = BAD_CAST "generate-id";
    if (xmlXPathFunctionLookup(ctxt->xpathCtxt, name) != GenerateId) {
        xmlXPathRegisterFunc(ctxt->xpathCtxt, name, nullptr);
        xmlXPathRegisterFunc(ctxt->xpathCtxt, name, GenerateId);
    }
    // Fragments are numbered from the start in each run, whatever the context served before.
    ctxt->currentId = 0;
    ctxt->_private = this;
}

NodeIdsOfRun::~NodeIdsOfRun() { ctxt_->_private = nullptr; }

// generate-id(node-set?): the id of the first node of the set in document order ("" for an empty set), or of the
// context node. (A call with more arguments leaves them on the stack, which the evaluation refuses.)
void NodeIdsOfRun::GenerateId(xmlXPathParserContextPtr ctxt, int nargs)
{
    // Registered only in contexts that run with one.
    auto* run = static_cast<NodeIdsOfRun*>(xsltXPathGetTransformContext(ctxt)->_private);
    xmlNodePtr node = ctxt->context->node;
    xmlXPathObjectPtr set = nullptr;
    if (nargs == 1) {
        CHECK_TYPE(XPATH_NODESET);
        set = valuePop(ctxt);
        node = nullptr;
        if (set->nodesetval != nullptr)
            for (int i = 0; i < set->nodesetval->nodeNr; ++i)
                if (node == nullptr || xmlXPathCmpNodes(node, set->nodesetval->nodeTab[i]) == -1)
                    node = set->nodesetval->nodeTab[i];
    }
    std::optional<std::string> id = std::string();
    bool outOfMemory = false;
    try {
        if (node != nullptr) {
            if (!run->numbering_) run->numbering_ = std::make_unique<Numbering>(run->ctxt_, run->source_);
            id = run->numbering_->IdOf(ctxt, node);
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    // Namespace nodes of the set are copies that go with it.
    xmlXPathFreeObject(set);
    if (outOfMemory) XP_ERROR(XPATH_MEMORY_ERROR);
    if (id) valuePush(ctxt, xmlXPathNewString(BAD_CAST id->c_str()));
}

}  // namespace msxml::detail
