// ofXml.h: an XML document with a current-element cursor.
//
// Stands in for: openFrameworks 0.9 ofXml (there over Poco's DOM; here over pugixml).
// Requires: nothing; not thread-safe (one document per thread).
// Implements:
//  [x] load(path): false with an error line, module "ofXml": "couldn't load, ..." for a missing or
//      unreadable file, "parse error: " + the parser's description for a malformed one
//  [x] save(path): the whole document, indented, no XML declaration, written atomically (temp file
//      in the same folder, checked writes, fsync, rename; through a symbolic link to its target,
//      keeping the replaced file's mode); false and an error line on failure
//  [x] clear, exists(name), setTo(name | "a/b" | ".."), setToParent, setToChild(i), setToSibling,
//      setToPrevSibling, reset (to the root), getNumChildren
//  [x] addChild(name): appends to the current element (in an empty document it becomes the root);
//      the cursor stays where it is
//  [x] getValue<T>(name) / getValue(name) / getIntValue / getFloatValue / getBoolValue: the child's
//      text, read by stream extraction (missing or not a number: the default / 0; out of range:
//      the type's largest value of that sign)
//  [x] setValue(name, text): first child element of that name (added at the end when missing), its
//      text replaced or added; a child whose first child is an element gets no text
//  [x] getAttribute / setAttribute / removeAttribute on the current element
//  [x] getName, getValue() of the current element, toString, loadFromBuffer
#pragma once

#include "ofUtils.h"

#include <pugixml.hpp>

#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

class ofXml {
public:
    ofXml() = default;
    ofXml(const ofXml& other);
    ofXml& operator=(const ofXml& other);

    // [SECTION] Documents
    bool load(const std::string& path);
    bool save(const std::string& path) const;
    bool loadFromBuffer(const std::string& text);
    void clear();
    std::string toString() const;

    // [SECTION] Cursor
    // Whether the current element has a child element named `name` (paths as for setTo).
    bool exists(const std::string& name) const;
    // Moves to that child element; "a/b" goes down several levels, ".." up one, a leading "/" starts
    // at the document ("/root" is the root element). False: no move.
    bool setTo(const std::string& path);
    bool setToParent();
    bool setToParent(int levels);
    bool setToChild(size_t index);
    bool setToSibling();
    bool setToPrevSibling();
    bool reset(); // to the root element
    size_t getNumChildren() const;
    size_t getNumChildren(const std::string& name) const;

    // Appends an element to the current one; in an empty document it becomes the root.
    // The cursor does not move.
    bool addChild(const std::string& name);
    bool removeChild(const std::string& name);

    // [SECTION] Values
    std::string getName() const;
    std::string getValue() const; // text of the current element
    std::string getValue(const std::string& name) const;
    template <class T> T getValue(const std::string& name, const T& defaultValue = T()) const {
        if (!exists(name)) return defaultValue;
        return parse<T>(getValue(name));
    }
    int getIntValue(const std::string& name) const { return getValue<int>(name, 0); }
    int64_t getInt64Value(const std::string& name) const { return getValue<int64_t>(name, 0); }
    float getFloatValue(const std::string& name) const { return getValue<float>(name, 0.0f); }
    double getDoubleValue(const std::string& name) const { return getValue<double>(name, 0.0); }
    bool getBoolValue(const std::string& name) const { return getValue(name) == "true"; }

    bool setValue(const std::string& name, const std::string& text);
    template <class T> bool setValue(const std::string& name, const T& value) {
        return setValue(name, ofToString(value));
    }
    bool setValue(const std::string& name, const char* text) {
        return setValue(name, std::string(text ? text : ""));
    }

    std::string getAttribute(const std::string& name) const;
    bool setAttribute(const std::string& name, const std::string& value);
    template <class T> bool setAttribute(const std::string& name, const T& value) {
        return setAttribute(name, ofToString(value));
    }
    bool setAttribute(const std::string& name, const char* value) {
        return setAttribute(name, std::string(value ? value : ""));
    }
    bool removeAttribute(const std::string& name);

    // Stream extraction with defined results for hostile text.
    template <class T> static T parse(const std::string& text) {
        if constexpr (std::is_same_v<T, std::string>) {
            return text;
        } else if constexpr (std::is_same_v<T, bool>) {
            return text == "true";
        } else {
            return ofFromString<T>(text);
        }
    }

private:
    pugi::xml_node current() const;
    pugi::xml_node findChild(const std::string& path) const;

    pugi::xml_document doc;
    pugi::xml_node cursor; // empty: at the document (no root yet or reset)
};
