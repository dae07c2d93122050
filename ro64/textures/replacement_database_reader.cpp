/*
 * Builds a replacement database straight from the events of the library's SAX parser. A stack of
 * frames records which containers are open; each value goes to the slot or list that the top frame
 * and its current key select, and a closing bracket turns the gathered slots into an entry, a
 * filter or the configuration. Type errors are stored rather than thrown at once, because a syntax
 * error further on or a repeat of the same top-level key takes precedence over them. finish() must
 * therefore run after the parse: it raises the stored errors in the document reader's order, then
 * moves the lists out.
 */
#include "ro64/textures/replacement_database_reader.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ro64/textures/replacement_database_json.h"
#include "ro64/textures/replacement_names.h"
#include "ro64/textures/replacement_text.h"

namespace RO64 {

namespace {

using json = nlohmann::json;
using Kind = json::value_t;

// A value as the reader keeps it until its object has ended: its kind (discarded while it
// is absent), and its text or number when it is a string or a number. Of an object or an
// array only the kind is kept.
struct Value {
    // JSON text yields no value of this kind, so it can mark absence. A null in the text is a
    // present value of kind null.
    Kind kind = Kind::discarded;
    std::string text;
    json::number_integer_t integer = 0;
    json::number_unsigned_t whole = 0;
    json::number_float_t real = 0;

    bool present() const { return kind != Kind::discarded; }
};

Value valueOf(Kind kind) {
    Value value;
    value.kind = kind;
    return value;
}

// The library gives type names only for values, so an empty value of the kind is made to ask it.
// The three number kinds share the name "number".
std::string typeName(Kind kind) { return json(kind).type_name(); }

// The library's type errors, as the document's lookups raise them.
json::type_error notAnObject(Kind kind) {
    // There is no document value to point at, hence the null context. An entry list such as [5]
    // gives a message ending in "actual type is number".
    return json::type_error::create(303, "incompatible ReferenceType for get_ref, actual type is " + typeName(kind),
                                    nullptr);
}
// The library's message names only the actual type, so a missing array and a missing object read
// the same.
json::type_error notAnArray(Kind kind) { return notAnObject(kind); }
json::type_error notA(const char* wanted, Kind kind) {
    return json::type_error::create(302, std::string("type must be ") + wanted + ", but is " + typeName(kind), nullptr);
}

// An absent text reads as empty; anything but a string is a type error.
std::string textOf(Value& value) {
    if (!value.present()) return {};
    if (value.kind != Kind::string) throw notA("string", value.kind);
    // The text is moved out, so a slot can be read once. Entry and filter slots are reset before
    // the next object fills them.
    return std::move(value.text);
}

// A configuration number, as the document reader takes it: absent gives the default.
uint32_t numberOf(const Value& value, const char* key, uint32_t missing) {
    // The number is wrapped in a json value again so that replacementNumber applies the same
    // limits and messages as for a document. The kind tells which of the three number fields was
    // filled.
    switch (value.kind) {
    case Kind::discarded: return missing;
    case Kind::number_unsigned: return replacementNumber(json(value.whole), key);
    case Kind::number_integer: return replacementNumber(json(value.integer), key);
    case Kind::number_float: return replacementNumber(json(value.real), key);
    // A null, boolean, string, array or object has a kind that fails replacementNumber's first
    // test and so ends in its type error.
    default: return replacementNumber(json(value.kind), key);
    }
}

// The member whose name the value is exactly; anything else, of any JSON type, is the first.
template <typename Enum, size_t N>
Enum nameOf(const Value& value, Enum missing, const std::array<std::string_view, N>& names) {
    if (!value.present()) return missing;
    if (value.kind == Kind::string) {
        for (size_t i = 0; i < N; ++i)
            if (value.text == names[i]) return Enum(i);
    }
    return Enum(0);
}

// The configuration's values wait here until its object closes, since keys may come in any order:
// "defaultShift" can be missing or stand before the "configurationVersion" that decides its
// default.
struct ConfigurationValues {
    Value configurationVersion, autoPath, defaultOperation, defaultShift, hashVersion;

    // Null means that nothing reads the key. A repeated key overwrites its whole slot, so a wrong
    // type in an earlier occurrence leaves no error behind.
    Value* slot(const std::string& key) {
        if (key == "configurationVersion") return &configurationVersion;
        if (key == "autoPath") return &autoPath;
        if (key == "defaultOperation") return &defaultOperation;
        if (key == "defaultShift") return &defaultShift;
        if (key == "hashVersion") return &hashVersion;
        return nullptr;
    }

    // The members are read in the order of readConfiguration, so that with two bad numbers both
    // readers raise the error of the same one.
    ReplacementConfiguration read() const {
        ReplacementConfiguration configuration;
        // The version comes first: the default shift of older layouts was "none".
        configuration.configurationVersion = numberOf(configurationVersion, "configurationVersion", 1);
        configuration.autoPath = nameOf(autoPath, ReplacementAutoPath::RO64, replacementAutoPathNames);
        configuration.defaultOperation =
            nameOf(defaultOperation, ReplacementOperation::Stream, replacementOperationNames);
        configuration.defaultShift =
            nameOf(defaultShift,
                   configuration.configurationVersion >= 3 ? ReplacementShift::Half : ReplacementShift::None,
                   replacementShiftNames);
        configuration.hashVersion = numberOf(hashVersion, "hashVersion", 1);
        return configuration;
    }
};

// The values of one entry, with those of its inner hashes object beside them because the hashes
// slot itself keeps only a kind.
struct EntryValues {
    Value path, hashes, operation, shift;
    Value ro64, ro64v1, rice; // of the hashes object

    Value* slot(const std::string& key) {
        if (key == "path") return &path;
        if (key == "hashes") return &hashes;
        if (key == "operation") return &operation;
        if (key == "shift") return &shift;
        return nullptr;
    }
    Value* hashSlot(const std::string& key) {
        if (key == "ro64") return &ro64;
        if (key == "ro64v1") return &ro64v1;
        if (key == "rice") return &rice;
        return nullptr;
    }

    ReplacementEntry read() {
        ReplacementEntry entry;
        entry.path = textOf(path);
        // A present "hashes" that is no object is an error even when it is null; an absent one
        // leaves both hashes at their defaults.
        if (hashes.present()) {
            if (hashes.kind != Kind::object) throw notAnObject(hashes.kind);
            entry.hashes.ro64 = ro64.present() ? textOf(ro64) : textOf(ro64v1);
            entry.hashes.rice = textOf(rice);
        }
        entry.operation = nameOf(operation, ReplacementOperation::Auto, replacementOperationNames);
        entry.shift = nameOf(shift, ReplacementShift::Auto, replacementShiftNames);
        return entry;
    }
};

// The slots of one filter, shared by both filter lists. The list that holds the filter decides
// which key fills the choice and which enumeration it is read as.
struct FilterValues {
    Value wildcard, choice; // choice: "operation" or "shift"
};

// One top-level key's result: the last occurrence of the key counts, and the first error
// inside it is raised once the whole text has parsed.
template <typename T> struct Collected {
    // finish() asks this only of the configuration, where absence must leave the database's own
    // defaults in place. An absent list is simply empty.
    bool present = false;
    T result{};
    std::exception_ptr error;

    // Called at each occurrence of the key, which also drops the error of an earlier one:
    // "textures": 5 followed by "textures": [] reads as an empty list.
    void restart() {
        present = true;
        result = T{};
        error = nullptr;
    }
    // Later failures are ignored, as the document reader would have stopped at the first. The
    // pointer is made from the static type, so a caller can still catch a json::type_error.
    template <typename Failure> void fail(const Failure& failure) {
        if (!error) error = std::make_exception_ptr(failure);
    }
    void failWith(std::exception_ptr failure) {
        if (!error) error = std::move(failure);
    }
    void raise() const {
        if (error) std::rethrow_exception(error);
    }
};

// The kind of container at one stack level, which decides where the values inside it go.
enum class Frame : uint8_t {
    Root,
    Configuration,
    Textures,
    Entry,
    Hashes,
    OperationFilters,
    ShiftFilters,
    Filter,
    ExtraFiles,
    Skip, // a value that nothing reads, with everything inside it
};

// One open container. A skipped value takes a single level however deeply it nests, because its
// inner containers are only counted.
struct Level {
    Frame frame;
    std::string key;    // the object's current key
    uint32_t depth = 0; // of a skipped value: the containers open inside it
};

// The events of the JSON library's SAX parser, read into the database's parts.
class DatabaseReader {
public:
    // The value handlers return true even for a wrong type, since false would stop the parser
    // before later syntax errors or repeated keys are seen.
    bool null() { return scalar(valueOf(Kind::null)); }
    bool boolean(bool) { return scalar(valueOf(Kind::boolean)); }
    // The library's parser sends negative whole numbers here and the others to number_unsigned.
    // Those too large for 64 bits arrive at number_float, and as a configuration number they fail
    // the range test there.
    bool number_integer(json::number_integer_t number) {
        Value value = valueOf(Kind::number_integer);
        value.integer = number;
        return scalar(std::move(value));
    }
    bool number_unsigned(json::number_unsigned_t number) {
        Value value = valueOf(Kind::number_unsigned);
        value.whole = number;
        return scalar(std::move(value));
    }
    bool number_float(json::number_float_t number, const std::string&) {
        Value value = valueOf(Kind::number_float);
        value.real = number;
        return scalar(std::move(value));
    }
    bool string(std::string& text) {
        Value value = valueOf(Kind::string);
        // The library lets a handler move the parser's string away, which saves a copy for each
        // text.
        value.text = std::move(text);
        return scalar(std::move(value));
    }
    // JSON text has no binary values, but the library's SAX interface requires the handler.
    bool binary(json::binary_t&) { return scalar(valueOf(Kind::binary)); }
    bool start_object(std::size_t) { return open(Kind::object); }
    bool start_array(std::size_t) { return open(Kind::array); }
    bool key(std::string& name) {
        // Keys inside a skipped object land in the Skip level, where nothing reads them, so the
        // key of the enclosing object survives.
        stack_.back().key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // Thrown at once, so finish() does not run and stored type errors give way to the syntax
    // error. The template keeps the exception's own type, which a throw through a base class
    // reference would slice off.
    template <typename Exception> bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

    // The database, or the first type error in the document reader's order.
    ReplacementDatabase finish() {
        if (rootError_) throw *rootError_;
        ReplacementDatabase database;
        // The order is that of readReplacementDatabase, not of the text: if "shiftFilters" stands
        // before "textures" and both are wrong, the error of "textures" is raised.
        configuration_.raise();
        if (configuration_.present) database.configuration = configuration_.result;
        textures_.raise();
        database.textures = std::move(textures_.result);
        operationFilters_.raise();
        database.operationFilters = std::move(operationFilters_.result);
        shiftFilters_.raise();
        database.shiftFilters = std::move(shiftFilters_.result);
        extraFiles_.raise();
        database.extraFiles = std::move(extraFiles_.result);
        database.rebuildHashIndex();
        database.configuration.configurationVersion = ReplacementConfigurationVersion;
        return database;
    }

private:
    Level& top() { return stack_.back(); }
    void push(Frame frame) { stack_.push_back(Level{frame, {}, 0}); }

    // The collection a root key names; null for a key that nothing reads.
    template <typename F> bool withRootCollection(const std::string& key, F&& action) {
        // The lists differ in element type, so a generic action is run on the matching one instead
        // of a pointer being returned. The comma runs the action, then yields true.
        if (key == "textures") return action(textures_, Frame::Textures), true;
        if (key == "operationFilters") return action(operationFilters_, Frame::OperationFilters), true;
        if (key == "shiftFilters") return action(shiftFilters_, Frame::ShiftFilters), true;
        if (key == "extraFiles") return action(extraFiles_, Frame::ExtraFiles), true;
        return false;
    }

    bool scalar(Value&& value) {
        // With no container open, this is a root such as a bare 5.
        if (stack_.empty()) {
            rootError_.emplace(notAnObject(value.kind));
            return true;
        }
        Level& level = top();
        switch (level.frame) {
        case Frame::Skip: break;
        case Frame::Root:
            if (level.key == "configuration") {
                // Even a value of the wrong type counts as the last occurrence, so it discards a
                // good configuration read earlier.
                configuration_.restart();
                configuration_.fail(notAnObject(value.kind));
            } else {
                withRootCollection(level.key, [&](auto& collection, Frame) {
                    collection.restart();
                    collection.fail(notAnArray(value.kind));
                });
            }
            break;
        case Frame::Configuration:
            if (Value* slot = configurationValues_.slot(level.key)) *slot = std::move(value);
            break;
        case Frame::Entry:
            if (Value* slot = entry_.slot(level.key)) *slot = std::move(value);
            break;
        case Frame::Hashes:
            if (Value* slot = entry_.hashSlot(level.key)) *slot = std::move(value);
            break;
        case Frame::Filter:
            if (Value* slot = filterSlot(level.key)) *slot = std::move(value);
            break;
        // Parsing goes on after a wrong element and later entries are still collected, but raise()
        // throws before finish() hands the list over.
        case Frame::Textures: textures_.fail(notAnObject(value.kind)); break;
        case Frame::OperationFilters: operationFilters_.fail(notAnObject(value.kind)); break;
        case Frame::ShiftFilters: shiftFilters_.fail(notAnObject(value.kind)); break;
        case Frame::ExtraFiles:
            if (value.kind == Kind::string) extraFiles_.result.push_back(std::move(value.text));
            else extraFiles_.fail(notA("string", value.kind));
            break;
        }
        return true;
    }

    // Each path pushes one level or adds one to a skipped level's depth, so that close() finds a
    // match for each closing bracket.
    bool open(Kind kind) {
        if (stack_.empty()) {
            if (kind == Kind::object) {
                push(Frame::Root);
            } else {
                rootError_.emplace(notAnObject(kind));
                push(Frame::Skip);
            }
            return true;
        }
        // A push can move the vector's storage and leave this reference dangling, so each path
        // returns right after pushing.
        Level& level = top();
        switch (level.frame) {
        case Frame::Skip: level.depth++; return true;
        case Frame::Root:
            if (level.key == "configuration") {
                configuration_.restart();
                if (kind == Kind::object) {
                    // Without the reset, values of an earlier "configuration" would show through
                    // where a repeated one lacks the key.
                    configurationValues_ = {};
                    push(Frame::Configuration);
                    return true;
                }
                configuration_.fail(notAnObject(kind));
            } else {
                // Skip stays in force for an unknown key and for a list key that holds an object.
                // In the second case the error is stored, and nothing inside is read.
                Frame opened = Frame::Skip;
                withRootCollection(level.key, [&](auto& collection, Frame frame) {
                    collection.restart();
                    if (kind == Kind::array) opened = frame;
                    else collection.fail(notAnArray(kind));
                });
                push(opened);
                return true;
            }
            break;
        case Frame::Configuration:
            if (Value* slot = configurationValues_.slot(level.key)) *slot = valueOf(kind);
            break;
        case Frame::Entry:
            if (level.key == "hashes" && kind == Kind::object) {
                entry_.hashes = valueOf(kind);
                // An entry may repeat "hashes", and the last one counts whole: a "rice" from the
                // first must not survive into a second that has only "ro64".
                entry_.ro64 = entry_.ro64v1 = entry_.rice = Value();
                push(Frame::Hashes);
                return true;
            }
            // Only the kind is noted. For "path" or a "hashes" array that becomes a type error
            // when the entry closes; for "operation" or "shift" it reads as the first member.
            if (Value* slot = entry_.slot(level.key)) *slot = valueOf(kind);
            break;
        case Frame::Hashes:
            if (Value* slot = entry_.hashSlot(level.key)) *slot = valueOf(kind);
            break;
        case Frame::Filter:
            if (Value* slot = filterSlot(level.key)) *slot = valueOf(kind);
            break;
        case Frame::Textures:
            if (kind == Kind::object) {
                entry_ = {};
                push(Frame::Entry);
                return true;
            }
            textures_.fail(notAnObject(kind));
            break;
        case Frame::OperationFilters:
        case Frame::ShiftFilters:
            if (kind == Kind::object) {
                filter_ = {};
                push(Frame::Filter);
                return true;
            }
            (level.frame == Frame::OperationFilters ? operationFilters_.fail(notAnObject(kind))
                                                    : shiftFilters_.fail(notAnObject(kind)));
            break;
        case Frame::ExtraFiles: extraFiles_.fail(notA("string", kind)); break;
        }
        push(Frame::Skip);
        return true;
    }

    bool close() {
        Level& level = top();
        // For [[1],[2]] under an unknown key, the outer bracket pushes a level with depth 0. Each
        // inner pair raises the depth to 1 and lowers it again, and the last bracket finds 0 and
        // pops the level.
        if (level.frame == Frame::Skip && level.depth > 0) {
            level.depth--;
            return true;
        }
        // Copied because the pop destroys the level. The pop comes before the conversion so that
        // top() is then the list a closed filter belongs to. Closing a hashes object only pops;
        // its values wait for the end of the entry.
        const Frame frame = level.frame;
        stack_.pop_back();
        try {
            if (frame == Frame::Configuration) {
                configuration_.result = configurationValues_.read();
            } else if (frame == Frame::Entry) {
                textures_.result.push_back(entry_.read());
            } else if (frame == Frame::Filter) {
                if (top().frame == Frame::OperationFilters)
                    operationFilters_.result.push_back(
                        {normalizeSeparators(textOf(filter_.wildcard)),
                         nameOf(filter_.choice, ReplacementOperation::Stream, replacementOperationNames)});
                else
                    shiftFilters_.result.push_back(
                        {normalizeSeparators(textOf(filter_.wildcard)),
                         nameOf(filter_.choice, ReplacementShift::Half, replacementShiftNames)});
            }
        } catch (const json::exception&) {
            // Taken from the active handler, which keeps the real type, such as the out-of-range
            // error of a configuration number. A copy through the caught base reference would lose
            // it.
            const std::exception_ptr error = std::current_exception();
            if (frame == Frame::Configuration) configuration_.failWith(error);
            else if (frame == Frame::Entry) textures_.failWith(error);
            else if (top().frame == Frame::OperationFilters) operationFilters_.failWith(error);
            else shiftFilters_.failWith(error);
        }
        return true;
    }

    Value* filterSlot(const std::string& key) {
        if (key == "wildcard") return &filter_.wildcard;
        // The filter itself is on top when this is called, so the list is one level below. A
        // "shift" key inside an operation filter is thus ignored like an unknown key.
        const bool operations = stack_[stack_.size() - 2].frame == Frame::OperationFilters;
        if (key == (operations ? "operation" : "shift")) return &filter_.choice;
        return nullptr;
    }

    std::vector<Level> stack_;
    std::optional<json::type_error> rootError_;
    // One set of slots of each sort is enough, because two configurations, entries or filters are
    // not open at the same time.
    ConfigurationValues configurationValues_;
    EntryValues entry_;
    FilterValues filter_;
    Collected<ReplacementConfiguration> configuration_;
    Collected<std::vector<ReplacementEntry>> textures_;
    Collected<std::vector<ReplacementOperationFilter>> operationFilters_;
    Collected<std::vector<ReplacementShiftFilter>> shiftFilters_;
    Collected<std::vector<std::string>> extraFiles_;
};

} // namespace

ReplacementDatabase parseReplacementDatabase(std::span<const uint8_t> text) {
    DatabaseReader reader;
    // The two flags make the parser refuse anything but white space after the root value, and
    // refuse comments. The result needs no check: the handlers do not return false, and a syntax
    // error leaves by exception.
    json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
    return reader.finish();
}

} // namespace RO64
