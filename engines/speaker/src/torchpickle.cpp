// The legacy PyTorch layout, for what it is (see torchpickle.h): the values live in an arena
// of nodes indexed by number, so that no input, however nested or self-referring, makes deep
// recursion or a reference cycle.

#include "speaker/torchpickle.h"

#include <tensor/errors.h>

#include <cstring>

namespace speaker {

namespace {

using tensor::EngineError;

// Ends the read by throwing, so code after a failed check may rely on the condition it tested. The
// callers pass only the last part of the message.
[[noreturn]] void refuse(const std::string &why)
{
    throw EngineError::invalidManifest("the speaker model file is not a state dict of tensors: " + why);
}

// How much a file may make: bounds well above the published model's, below harm.
constexpr size_t maxNodes = 1 << 20;
// Counts values and marks together; push() tests it before each entry is added.
constexpr size_t maxStack = 1 << 16;
// In bytes, for one BINUNICODE text; the length is tested before the text is copied.
constexpr size_t maxText = 1 << 16;

// mark lives only on the stack, as the lower end of a group. The three global names become bare
// tags with no data behind them; storage and tensor are results that BINPERSID and REDUCE build.
enum class Kind { none, boolean, integer, real, text, list, tuple, dict, mark, orderedDict, rebuildTensor, floatStorage, storage, tensor };

// What the stack, the memo and the containers hold. A container is held by its node number alone,
// so copies of one Value share the same node and a change made through one is seen through all.
// Text and numbers are copied with the Value.
struct Value {
    Value(Kind k = Kind::none, int64_t i = 0, double r = 0, std::string t = {})
        : kind(k), integer(i), real(r), text(std::move(t))
    {
    }
    Kind kind = Kind::none;
    int64_t integer = 0; // also the node of a list, tuple, dict, storage or tensor
    double real = 0;
    std::string text;
};

// What the pickle says about a storage, not its bytes: size counts floats, and the data is looked
// up by key once the whole object has been read.
struct Storage {
    std::string key;
    int64_t size = 0;
};

// Offset, shape and stride count floats, not bytes. The rebuilder's numbers are kept here as read;
// they are tested against the storage only in readTorchTensors().
struct TensorRef {
    int64_t storage = 0; // node
    int64_t offset = 0;
    std::vector<int64_t> shape, stride;
};

// One arena slot for every container kind; only the member that fits the Value's kind is filled.
// Adding a slot can move the arena, so a reference to a Node must not be used after container()
// has run.
struct Node {
    std::vector<Value> items;                 // list and tuple items
    std::vector<std::pair<Value, Value>> entries; // dict entries, in order
    Storage storage;
    TensorRef tensor;
};

// A cursor over the file that several pickles and then the raw storages share, each starting where
// the last one ended. It holds a view, so the bytes must outlive it.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    size_t position() const { return m_at; }
    std::string_view rest() const { return m_bytes.substr(m_at); }
    void skip(size_t n)
    {
        need(n);
        m_at += n;
    }
    uint64_t unsignedLittleEndian(size_t n)
    {
        need(n);
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(m_bytes[m_at + i])) << (8 * i);
        m_at += n;
        return v;
    }
    // Example: the single byte 0xFE reads as 254, its bit 7 is set, and filling the bits above
    // gives -2. Eight bytes need no filling, and a shift by 64 would be undefined. n must not be
    // 0, as 8 * n - 1 would wrap; LONG1 handles that case itself.
    int64_t littleEndian(size_t n)
    {
        uint64_t v = unsignedLittleEndian(n);
        if (n < 8 && (v >> (8 * n - 1)) & 1) // sign of a short signed integer
            v |= ~uint64_t{0} << (8 * n);
        return static_cast<int64_t>(v);
    }
    std::string_view take(size_t n)
    {
        need(n);
        const std::string_view s = m_bytes.substr(m_at, n);
        m_at += n;
        return s;
    }
    // Reads up to the newline and steps over it without returning it. More than 256 bytes before
    // the newline is refused.
    std::string line()
    {
        const size_t end = m_bytes.find('\n', m_at);
        if (end == std::string_view::npos || end - m_at > 256)
            refuse("a global name without its end");
        std::string s(m_bytes.substr(m_at, end - m_at));
        m_at = end + 1;
        return s;
    }

    Value pickle(std::vector<Node> &nodes);

private:
    void need(size_t n) const
    {
        // m_at never passes the size, so this subtraction cannot wrap, whereas m_at + n could for
        // a huge n.
        if (n > m_bytes.size() - m_at)
            refuse("it ends early");
    }

    std::string_view m_bytes;
    size_t m_at = 0;
};

// Runs one pickle. Stack and memo end with the machine, but the nodes belong to the caller, so the
// Value that run() returns still finds its containers afterwards.
class Machine {
public:
    explicit Machine(std::vector<Node> &nodes) : m_nodes(nodes) {}

    Value run(Reader &in)
    {
        for (;;) {
            const auto op = static_cast<unsigned char>(in.take(1)[0]);
            switch (op) {
            case 0x80: // PROTO
                // Protocol 2 alone is accepted.
                if (const auto v = in.take(1)[0]; v < 2 || v > 2)
                    refuse("pickle protocol " + std::to_string(static_cast<int>(v)));
                break;
            case '.': // STOP
                // Exactly one finished value must remain; a leftover value or an open mark means
                // the opcodes did not balance.
                if (m_stack.size() != 1 || m_stack.back().kind == Kind::mark)
                    refuse("its pickle ends with " + std::to_string(m_stack.size()) + " values");
                return m_stack.back();
            case '}': push(container(Kind::dict)); break;
            case ']': push(container(Kind::list)); break;
            case ')': push(container(Kind::tuple)); break;
            case '(': push(Value{Kind::mark}); break;
            case 'N': push(Value{Kind::none}); break;
            case 0x88: push(Value{Kind::boolean, 1}); break;
            case 0x89: push(Value{Kind::boolean, 0}); break;
            case 'K': push(Value{Kind::integer, static_cast<int64_t>(in.unsignedLittleEndian(1))}); break;
            // Two bytes without a sign: E9 03 is 233 + 3 * 256 = 1001, the protocol number
            // readTorchTensors() expects.
            case 'M': push(Value{Kind::integer, static_cast<int64_t>(in.unsignedLittleEndian(2))}); break;
            case 'J': push(Value{Kind::integer, in.littleEndian(4)}); break;
            case 0x8a: { // LONG1
                // The length byte. Zero bytes stand for the number 0, which littleEndian() could
                // not take.
                const auto n = static_cast<size_t>(in.unsignedLittleEndian(1));
                if (n > 8) {
                    in.skip(n); // a number beyond 64 bits (the magic number): kept as none
                    push(Value{Kind::none});
                } else {
                    push(Value{Kind::integer, n == 0 ? 0 : in.littleEndian(n)});
                }
                break;
            }
            case 'G': { // BINFLOAT, big-endian
                uint64_t bits = 0;
                // The first byte ends up highest: 3F F0 and six zero bytes give the bits of 1.0,
                // which are then copied into the double unchanged.
                for (const char c : in.take(8))
                    bits = bits << 8 | static_cast<unsigned char>(c);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                push(Value{Kind::real, 0, d});
                break;
            }
            case 'X': { // BINUNICODE
                const auto n = in.unsignedLittleEndian(4);
                if (n > maxText)
                    refuse("a text of " + std::to_string(n) + " bytes");
                push(Value{Kind::text, 0, 0, std::string(in.take(static_cast<size_t>(n)))});
                break;
            }
            case 'q': memoPut(in.unsignedLittleEndian(1)); break;
            case 'r': memoPut(in.unsignedLittleEndian(4)); break;
            case 'h': memoGet(in.unsignedLittleEndian(1)); break;
            case 'j': memoGet(in.unsignedLittleEndian(4)); break;
            case 't': { // TUPLE
                auto items = popToMark();
                Value tuple = container(Kind::tuple);
                m_nodes[static_cast<size_t>(tuple.integer)].items = std::move(items);
                push(std::move(tuple));
                break;
            }
            case 0x85: tupleOf(1); break;
            case 0x86: tupleOf(2); break;
            case 0x87: tupleOf(3); break;
            case 'a': { // APPEND
                Value item = pop();
                // The item is popped first because the list lies beneath it. The list stays on the
                // stack, and its node grows, so a memo copy of the list sees the new item too.
                append(top(), {std::move(item)});
                break;
            }
            case 'e': { // APPENDS
                auto items = popToMark();
                append(top(), std::move(items));
                break;
            }
            case 's': { // SETITEM
                // The value lies above its key, so it comes off first; the declarators run from
                // left to right.
                Value v = pop(), k = pop();
                setItems(top(), {std::move(k), std::move(v)});
                break;
            }
            case 'u': { // SETITEMS
                auto items = popToMark();
                // Keys and values alternate, so an odd count would leave a key without a value.
                if (items.size() % 2)
                    refuse("a dict of an odd count of keys and values");
                setItems(top(), std::move(items));
                break;
            }
            case 'c': { // GLOBAL: three names are known as data, nothing is imported
                // Two lines follow the opcode, first the module and then the name, and they must
                // be read in that order.
                const std::string module = in.line(), name = in.line();
                const std::string global = module + " " + name;
                if (global == "collections OrderedDict")
                    push(Value{Kind::orderedDict});
                else if (global == "torch._utils _rebuild_tensor_v2")
                    push(Value{Kind::rebuildTensor});
                else if (global == "torch FloatStorage")
                    push(Value{Kind::floatStorage});
                else
                    refuse("it names " + global);
                break;
            }
            case 'R': reduce(); break;
            case 'b': { // BUILD: an OrderedDict's attributes (its _metadata) are not needed
                // Drops the attributes and leaves the dict beneath them on the stack as the
                // result.
                pop();
                if (top().kind != Kind::dict)
                    refuse("it builds something other than a dict");
                break;
            }
            case 'Q': persistentStorage(); break;
            // Nothing was read after the opcode here, so position() - 1 is the opcode's own offset
            // from the start of the file.
            default: refuse("opcode " + std::to_string(op) + " at byte " + std::to_string(in.position() - 1));
            }
        }
    }

private:
    // Adds an empty node and returns the Value that numbers it. This is the only place where the
    // arena grows, and thus the point at which references into it may become invalid.
    Value container(Kind kind)
    {
        if (m_nodes.size() >= maxNodes)
            refuse("too many values");
        m_nodes.emplace_back();
        return Value{kind, static_cast<int64_t>(m_nodes.size() - 1)};
    }
    // Only for a Value of a container, storage or tensor kind. For a plain integer the same field
    // is the number itself, so callers test the kind first.
    Node &node(const Value &v) { return m_nodes[static_cast<size_t>(v.integer)]; }
    void push(Value v)
    {
        if (m_stack.size() >= maxStack)
            refuse("its stack grows too deep");
        m_stack.push_back(std::move(v));
    }
    // A mark counts as the bottom of the stack: values below an open mark stay out of reach until
    // popToMark() has removed it.
    Value pop()
    {
        if (m_stack.empty() || m_stack.back().kind == Kind::mark)
            refuse("it takes from an empty stack");
        Value v = std::move(m_stack.back());
        m_stack.pop_back();
        return v;
    }
    Value &top()
    {
        if (m_stack.empty() || m_stack.back().kind == Kind::mark)
            refuse("it takes from an empty stack");
        return m_stack.back();
    }
    // Takes the values above the nearest mark, in the order they were pushed, and the mark too.
    // With dict, mark, k, v on the stack, the search stops at mark = 2, entries 2 and 3 are
    // returned, and resize(1) leaves the dict. A mark with nothing above it gives an empty list.
    std::vector<Value> popToMark()
    {
        size_t mark = m_stack.size();
        while (mark > 0 && m_stack[mark - 1].kind != Kind::mark)
            --mark;
        if (mark == 0)
            refuse("it closes a mark it never set");
        std::vector<Value> items(std::make_move_iterator(m_stack.begin() + static_cast<ptrdiff_t>(mark)),
                                 std::make_move_iterator(m_stack.end()));
        m_stack.resize(mark - 1);
        return items;
    }
    void tupleOf(size_t n)
    {
        if (m_stack.size() < n)
            refuse("it takes from an empty stack");
        std::vector<Value> items(n);
        // The top of the stack is the tuple's last item, so the slots are filled from the back.
        for (size_t i = n; i-- > 0;)
            items[i] = pop();
        Value tuple = container(Kind::tuple);
        node(tuple).items = std::move(items);
        push(std::move(tuple));
    }
    void append(Value &list, std::vector<Value> items)
    {
        if (list.kind != Kind::list)
            refuse("it appends to something other than a list");
        auto &into = node(list).items;
        if (into.size() + items.size() > maxNodes)
            refuse("too many values");
        into.insert(into.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
    // Entries are added at the end without a search for an equal key, so a repeated key leaves two
    // entries. The caller passes an even count.
    void setItems(Value &dict, std::vector<Value> items)
    {
        if (dict.kind != Kind::dict)
            refuse("it sets items of something other than a dict");
        auto &into = node(dict).entries;
        if (into.size() + items.size() > maxNodes)
            refuse("too many values");
        for (size_t i = 0; i + 1 < items.size(); i += 2)
            into.emplace_back(std::move(items[i]), std::move(items[i + 1]));
    }
    // Stores a copy of the top value and leaves that value on the stack. When the memo is full, a
    // key already in it can still be overwritten.
    void memoPut(uint64_t key)
    {
        if (m_memo.size() >= maxNodes && !m_memo.count(key))
            refuse("too many remembered values");
        m_memo[key] = top();
    }
    void memoGet(uint64_t key)
    {
        const auto found = m_memo.find(key);
        if (found == m_memo.end())
            refuse("it recalls a value it never stored");
        push(found->second);
    }
    // The kind is tested before node(v), since other kinds may carry no node number. The reference
    // returned is good only until the next container().
    const Node &tupleNode(const Value &v, size_t size, const char *what)
    {
        if (v.kind != Kind::tuple || node(v).items.size() != size)
            refuse(std::string("a malformed ") + what);
        return node(v);
    }
    // For shapes and strides: at most 8 numbers, none negative. An empty tuple gives an empty
    // list, the shape of a single number.
    std::vector<int64_t> integers(const Value &v, const char *what)
    {
        if (v.kind != Kind::tuple || node(v).items.size() > 8)
            refuse(std::string("a malformed ") + what);
        std::vector<int64_t> out;
        for (const Value &item : node(v).items) {
            if (item.kind != Kind::integer || item.integer < 0)
                refuse(std::string("a malformed ") + what);
            out.push_back(item.integer);
        }
        return out;
    }
    // REDUCE of the two known callables: OrderedDict() and the tensor rebuilder's arguments.
    void reduce()
    {
        // The arguments lie above the callable and come off first.
        Value args = pop(), callable = pop();
        if (callable.kind == Kind::orderedDict) {
            if (args.kind != Kind::tuple || !node(args).items.empty())
                refuse("an OrderedDict made from values");
            push(container(Kind::dict));
            return;
        }
        if (callable.kind != Kind::rebuildTensor)
            refuse("it calls something other than the tensor rebuilder");
        // (storage, offset, size, stride, requires_grad, backward_hooks)
        const Node &a = tupleNode(args, 6, "tensor");
        if (a.items[0].kind != Kind::storage || a.items[1].kind != Kind::integer || a.items[1].integer < 0)
            refuse("a malformed tensor");
        // Everything needed is copied out of the argument tuple before container() below, which
        // may move the arena and leave `a` dangling. The last two arguments are not looked at.
        TensorRef ref;
        ref.storage = a.items[0].integer;
        ref.offset = a.items[1].integer;
        ref.shape = integers(a.items[2], "tensor shape");
        ref.stride = integers(a.items[3], "tensor stride");
        if (ref.shape.size() != ref.stride.size())
            refuse("a tensor's shape and stride differ in rank");
        Value tensor = container(Kind::tensor);
        node(tensor).tensor = std::move(ref);
        push(std::move(tensor));
    }
    // BINPERSID: ("storage", FloatStorage, key, location, size, None).
    void persistentStorage()
    {
        const Value id = pop();
        if (id.kind != Kind::tuple || node(id).items.size() != 6)
            refuse("a malformed storage reference");
        const auto &items = node(id).items;
        if (items[0].kind != Kind::text || items[0].text != "storage")
            refuse("a reference to something other than a storage");
        if (items[1].kind != Kind::floatStorage)
            refuse("a storage of values other than 32-bit floats");
        if (items[2].kind != Kind::text || items[3].kind != Kind::text || items[4].kind != Kind::integer ||
            items[4].integer < 0)
            refuse("a malformed storage reference");
        // A copy, made before container() can move the arena and with it `items`. The location,
        // item 3, only has to be text and is not kept.
        Storage storage{items[2].text, items[4].integer};
        Value v = container(Kind::storage);
        node(v).storage = std::move(storage);
        push(std::move(v));
    }

    std::vector<Node> &m_nodes;
    std::vector<Value> m_stack;
    std::map<uint64_t, Value> m_memo;
};

// A new machine for each pickle, so memo keys of one cannot be recalled in the next, while the
// shared arena lets values of all of them be used together. The reader stops just after the STOP
// opcode.
Value Reader::pickle(std::vector<Node> &nodes)
{
    Machine machine(nodes);
    return machine.run(*this);
}

// Returns the first entry with this text key, or null when there is none or the value is no dict.
// The pointer leads into the arena, so it must be used before another pickle is read.
const Value *entry(const std::vector<Node> &nodes, const Value &dict, const std::string &key)
{
    if (dict.kind != Kind::dict)
        return nullptr;
    for (const auto &[k, v] : nodes[static_cast<size_t>(dict.integer)].entries)
        if (k.kind == Kind::text && k.text == key)
            return &v;
    return nullptr;
}

} // namespace

// Reads in file order: magic number, protocol, system facts, object, storage keys, then the raw
// floats. Tensors are resolved last, because their data comes after the pickle that describes
// them. The result holds copies and does not depend on `file`.
std::map<std::string, TorchTensor> readTorchTensors(std::string_view file)
{
    Reader in(file);
    std::vector<Node> nodes;
    const Value magic = in.pickle(nodes);
    const Value protocol = in.pickle(nodes);
    // A none is expected first because LONG1 leaves one for a number of more than 8 bytes.
    if (magic.kind != Kind::none || protocol.kind != Kind::integer || protocol.integer != 1001)
        refuse("it lacks the legacy layout's magic number and protocol 1001");
    const Value system = in.pickle(nodes);
    // Tested before the next pickle, which may move the nodes this points into.
    const Value *little = entry(nodes, system, "little_endian");
    if (!little || little->kind != Kind::boolean || little->integer != 1)
        refuse("its values are not little-endian");
    const Value object = in.pickle(nodes);
    const Value keys = in.pickle(nodes);
    if (keys.kind != Kind::list)
        refuse("it lacks the list of its storages");

    // The storages follow in the list's order, each an 8-byte count and its values.
    std::map<std::string, std::string_view> storages;
    // The views point into `file`; no floats are copied yet.
    for (const Value &key : nodes[static_cast<size_t>(keys.integer)].items) {
        if (key.kind != Kind::text)
            refuse("a storage key that is not text");
        // A count with its top bit set becomes a huge unsigned number and fails the next test.
        const uint64_t count = static_cast<uint64_t>(in.littleEndian(8));
        // Dividing the bytes left, rather than multiplying the count, keeps count * 4 from
        // overflowing.
        if (count > in.rest().size() / 4)
            refuse("storage " + key.text + " runs past the end of the file");
        if (!storages.emplace(key.text, in.take(static_cast<size_t>(count * 4))).second)
            refuse("storage " + key.text + " listed twice");
    }

    const Value *state = entry(nodes, object, "model_state");
    // A "model_state" entry is taken whatever its kind; if it is not a dict the file is refused,
    // without falling back to the outer object.
    const Value &dict = state ? *state : object;
    if (dict.kind != Kind::dict)
        refuse("it holds no dict of tensors");
    std::map<std::string, TorchTensor> out;
    for (const auto &[name, value] : nodes[static_cast<size_t>(dict.integer)].entries) {
        if (name.kind != Kind::text || value.kind != Kind::tensor)
            refuse("an entry that is not a named tensor");
        const TensorRef &ref = nodes[static_cast<size_t>(value.integer)].tensor;
        const Storage &storage = nodes[static_cast<size_t>(ref.storage)].storage;
        const auto data = storages.find(storage.key);
        // The size in the tensor's storage reference must equal the count read from the file; the
        // bounds test below relies on this, as it uses storage.size for the real length.
        if (data == storages.end() || static_cast<int64_t>(data->second.size() / 4) != storage.size)
            refuse("tensor " + name.text + " refers to a storage of another size or none");
        // Row-major and contiguous, inside its storage.
        int64_t count = 1;
        // From the last dimension inwards, each stride must equal the product of the dimensions
        // after it. For shape [1024, 40] and stride [40, 1]: 1 matches 1 and count becomes 40,
        // then 40 matches 40 and count becomes 40960. A dimension of 1 is never stepped along, so
        // its stride may be anything.
        for (size_t i = ref.shape.size(); i-- > 0;) {
            if (ref.shape[i] != 1 && ref.stride[i] != count)
                refuse("tensor " + name.text + " is not contiguous");
            // Tested before the multiplication, so count stays at or below 2^40 and cannot
            // overflow. The max avoids a division by zero once a dimension of 0 has made count 0.
            if (ref.shape[i] > (int64_t{1} << 40) / std::max<int64_t>(count, 1))
                refuse("tensor " + name.text + " is too large");
            count *= ref.shape[i];
        }
        // The offset is tested first, so the subtraction cannot go negative. Comparing with the
        // rest avoids the sum of offset and count.
        if (ref.offset > storage.size || count > storage.size - ref.offset)
            refuse("tensor " + name.text + " lies outside its storage");
        TorchTensor t{ref.shape, std::vector<float>(static_cast<size_t>(count))};
        // Offset and count are in floats, hence the factor 4. The bytes in the file need not be
        // aligned for float, so they are copied rather than read through a float pointer.
        std::memcpy(t.values.data(), data->second.data() + ref.offset * 4, static_cast<size_t>(count) * 4);
        if (!out.emplace(name.text, std::move(t)).second)
            refuse("tensor " + name.text + " named twice");
    }
    // An empty dict passes every test above, so it is refused here.
    if (out.empty())
        refuse("it holds no tensors");
    return out;
}

} // namespace speaker
