/*
 * Keeps a pugixml document and a cursor node into it, where a null cursor stands for the document
 * node itself. Loading reads the whole file, parses it into a separate document and replaces the
 * held one only when parsing succeeds, then puts the cursor on the root element. Saving serialises
 * into memory first and hands the text to ofWriteFileAtomically. Navigation moves the cursor among
 * element nodes only, and getters and setters act on the cursor or on a slash path resolved from
 * it by findChild.
 */
#include "ofXml.h"

#include "ofFileUtils.h"
#include "ofLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Collects the serialised document in memory so the file is written in one checked step.
struct StringWriter : pugi::xml_writer {
    // Each chunk pugixml emits is appended in order, so after save() this holds the whole document
    // text.
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Indents with the tab passed to save() and writes no XML declaration.
constexpr unsigned kSaveFlags = pugi::format_indent | pugi::format_no_declaration;
// Indentation grows with depth squared; beyond this nesting the document is written unindented.
constexpr size_t kMaxIndentedDepth = 256;

// Walks the tree without recursion, so deep nesting cannot exhaust the stack. Depth counts element
// levels below the document: with root > a > b the walk reaches depth 1, 2, 3 and returns 3. An
// empty document returns 0.
size_t maxDepth(const pugi::xml_node& root) {
    size_t depth = 0, best = 0;
    pugi::xml_node n = root.first_child();
    if (n) depth = 1;
    while (n) {
        best = std::max(best, depth);
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        // Climbs until a node that has a next sibling, one level per step, and stops at the
        // starting node so the walk never leaves its subtree.
        while (n && !n.next_sibling() && n != root) {
            n = n.parent();
            --depth;
        }
        if (!n || n == root) break;
        n = n.next_sibling();
    }
    return best;
}

std::string serialise(const pugi::xml_document& doc) {
    StringWriter writer;
    // format_raw writes no newlines or indentation, so the output grows linearly however deep the
    // tree is.
    unsigned flags =
        maxDepth(doc) > kMaxIndentedDepth ? (pugi::format_raw | pugi::format_no_declaration) : kSaveFlags;
    doc.save(writer, "\t", flags, pugi::encoding_utf8);
    return std::move(writer.out);
}

} // namespace

ofXml::ofXml(const ofXml& other) {
    *this = other;
}

ofXml& ofXml::operator=(const ofXml& other) {
    if (this == &other) return *this;
    // The whole tree is copied; nodes of the other document cannot be used here, so the cursor is
    // cleared and then found again in the copy.
    doc.reset(other.doc);
    cursor = pugi::xml_node();
    // Re-find the other cursor by its path of child positions from the document.
    std::vector<size_t> steps;
    // Positions count every sibling (text, comments and elements), which matches the copied tree
    // exactly. Steps are collected leaf first: a cursor on the root's third child gives [2, 0],
    // replayed from the end as 0 then 2.
    for (pugi::xml_node n = other.cursor; n && n.type() != pugi::node_document; n = n.parent()) {
        size_t i = 0;
        for (pugi::xml_node s = n.previous_sibling(); s; s = s.previous_sibling())
            ++i;
        steps.push_back(i);
    }
    pugi::xml_node n = doc;
    for (auto it = steps.rbegin(); it != steps.rend() && n; ++it) {
        pugi::xml_node c = n.first_child();
        for (size_t i = 0; i < *it && c; ++i)
            c = c.next_sibling();
        n = c;
    }
    // A null cursor in the other object leaves steps empty, so n stays at the document and the
    // cursor stays null.
    if (n && n != doc) cursor = n;
    return *this;
}

// [SECTION] Documents

bool ofXml::load(const std::string& path) {
    std::string resolved = ofToDataPath(path, true);
    std::error_code ec;
    // Folders and other non-files fail here with their own message instead of at the read.
    if (!fs::is_regular_file(resolved, ec)) {
        ofLogError("ofXml") << "couldn't load, \"" << resolved << "\" does not exist or is not a file";
        return false;
    }
    std::ifstream in(resolved, std::ios::binary);
    if (!in) {
        ofLogError("ofXml") << "couldn't load, \"" << resolved
                            << "\" cannot be opened: " << std::strerror(errno);
        return false;
    }
    // Reaching end of file sets eof and fail on the stream; only bad() marks a real read error.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        ofLogError("ofXml") << "couldn't load, \"" << resolved << "\" cannot be read";
        return false;
    }
    return loadFromBuffer(text);
}

bool ofXml::loadFromBuffer(const std::string& text) {
    // Parsed into a local document so that a parse error leaves the loaded document and cursor
    // untouched.
    pugi::xml_document parsed;
    pugi::xml_parse_result result = parsed.load_buffer(text.data(), text.size(), pugi::parse_default);
    if (!result) {
        ofLogError("ofXml") << "parse error: " << result.description() << " at offset " << result.offset;
        return false;
    }
    doc.reset(parsed);
    cursor = doc.document_element();
    return true;
}

bool ofXml::save(const std::string& path) const {
    std::string resolved = ofToDataPath(path, true);
    std::string text = serialise(doc);
    std::string error;
    // On failure the call fills `error` with the text logged below.
    if (!ofWriteFileAtomically(resolved, text.data(), text.size(), error)) {
        ofLogError("ofXml") << "couldn't save, " << error;
        return false;
    }
    return true;
}

void ofXml::clear() {
    doc.reset();
    cursor = pugi::xml_node();
}

std::string ofXml::toString() const {
    return serialise(doc);
}

// [SECTION] Cursor

pugi::xml_node ofXml::current() const {
    // With no cursor, relative paths and child counts start at the document node.
    return cursor ? cursor : pugi::xml_node(doc);
}

pugi::xml_node ofXml::findChild(const std::string& path) const {
    if (path.empty()) return pugi::xml_node();
    // A leading "/" starts at the document, so "/root" names the root element.
    pugi::xml_node n = path[0] == '/' ? pugi::xml_node(doc) : current();
    for (const std::string& part : ofSplitString(path, "/", true)) {
        if (part == ".") continue;
        // The document has no parent, so ".." from it gives a null node and the lookup ends there.
        if (part == "..") {
            n = n.parent();
        } else {
            n = n.child(part.c_str());
        }
        if (!n) return n;
    }
    return n;
}

bool ofXml::exists(const std::string& name) const {
    pugi::xml_node n = findChild(name);
    // The cursor itself does not count, so a path such as "." that resolves back to it returns
    // false.
    return n && n.type() == pugi::node_element && n != cursor;
}

bool ofXml::setTo(const std::string& path) {
    pugi::xml_node n = findChild(path);
    if (!n) return false;
    // A path that ends at the document, such as ".." from the root element, clears the cursor
    // instead of failing.
    if (n.type() == pugi::node_document) {
        cursor = pugi::xml_node();
        return true;
    }
    if (n.type() != pugi::node_element) return false;
    cursor = n;
    return true;
}

bool ofXml::setToParent() {
    if (!cursor) return false;
    pugi::xml_node p = cursor.parent();
    if (!p) return false;
    cursor = p.type() == pugi::node_document ? pugi::xml_node() : p;
    return true;
}

// All or nothing: if fewer than `levels` parents exist, the cursor goes back to where it was.
bool ofXml::setToParent(int levels) {
    pugi::xml_node saved = cursor;
    for (int i = 0; i < levels; ++i) {
        if (!setToParent()) {
            cursor = saved;
            return false;
        }
    }
    return true;
}

// `index` counts element children only; text and comment nodes are skipped.
bool ofXml::setToChild(size_t index) {
    size_t i = 0;
    for (pugi::xml_node c = current().first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (i++ == index) {
            cursor = c;
            return true;
        }
    }
    return false;
}

bool ofXml::setToSibling() {
    if (!cursor) return false;
    pugi::xml_node n = cursor.next_sibling();
    while (n && n.type() != pugi::node_element)
        n = n.next_sibling();
    if (!n) return false;
    cursor = n;
    return true;
}

bool ofXml::setToPrevSibling() {
    if (!cursor) return false;
    pugi::xml_node n = cursor.previous_sibling();
    while (n && n.type() != pugi::node_element)
        n = n.previous_sibling();
    if (!n) return false;
    cursor = n;
    return true;
}

bool ofXml::reset() {
    cursor = doc.document_element();
    return bool(cursor);
}

size_t ofXml::getNumChildren() const {
    size_t n = 0;
    for (pugi::xml_node c = current().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) ++n;
    return n;
}

size_t ofXml::getNumChildren(const std::string& name) const {
    size_t n = 0;
    for (pugi::xml_node c = current().child(name.c_str()); c; c = c.next_sibling(name.c_str()))
        ++n;
    return n;
}

bool ofXml::addChild(const std::string& name) {
    if (name.empty()) return false;
    pugi::xml_node parent = current();
    // A document holds one root element; a second one would make an unreadable file.
    if (parent.type() == pugi::node_document && doc.document_element()) {
        ofLogError("ofXml") << "addChild(): the document has a root element \""
                            << doc.document_element().name() << "\" already; \"" << name << "\" not added";
        return false;
    }
    pugi::xml_node child = parent.append_child(name.c_str());
    if (!child) return false;
    // The first root element becomes the cursor; adding below an element leaves the cursor where
    // it was.
    if (parent.type() == pugi::node_document) cursor = child;
    return true;
}

bool ofXml::removeChild(const std::string& name) {
    pugi::xml_node n = findChild(name);
    // The cursor itself is never removed by this call.
    if (!n || n.type() != pugi::node_element || n == cursor) return false;
    return n.parent().remove_child(n);
}

// [SECTION] Values

std::string ofXml::getName() const {
    return cursor ? cursor.name() : "";
}

std::string ofXml::getValue() const {
    return cursor ? cursor.text().get() : "";
}

std::string ofXml::getValue(const std::string& name) const {
    if (!exists(name)) return "";
    return findChild(name).text().get();
}

bool ofXml::setValue(const std::string& name, const std::string& text) {
    if (name.empty()) return false;
    pugi::xml_node parent = current();
    pugi::xml_node child = findChild(name);
    // When the path names no element other than the cursor, a direct child is created; only a
    // plain name may be created, never a path or "." or "..", and never a second root.
    if (!child || child.type() != pugi::node_element || child == cursor) {
        if (name.find('/') != std::string::npos || name == "." || name == "..") return false;
        if (parent.type() == pugi::node_document && doc.document_element()) return false;
        child = parent.append_child(name.c_str());
        if (!child) return false;
    }
    pugi::xml_node first = child.first_child();
    // An element whose first child is an element is refused, so setting its text cannot turn it
    // into mixed content.
    if (first && first.type() == pugi::node_element) return false;
    return child.text().set(text.c_str());
}

std::string ofXml::getAttribute(const std::string& name) const {
    if (!cursor) return "";
    return cursor.attribute(name.c_str()).value();
}

bool ofXml::setAttribute(const std::string& name, const std::string& value) {
    if (!cursor || name.empty()) return false;
    pugi::xml_attribute a = cursor.attribute(name.c_str());
    // A missing attribute is appended, so setting one twice changes its value and never duplicates
    // it.
    if (!a) a = cursor.append_attribute(name.c_str());
    return a && a.set_value(value.c_str());
}

bool ofXml::removeAttribute(const std::string& name) {
    if (!cursor) return false;
    return cursor.remove_attribute(name.c_str());
}
