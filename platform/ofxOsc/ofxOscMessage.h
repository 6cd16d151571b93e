#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One OSC message. Clearing keeps the storage, so a message reused every frame stops allocating once it
// has held its largest content (short strings stay inside std::string).
class ofxOscMessage {
public:
    struct Arg {
        char type = 'i'; // OSC type tag: 'i', 'f' or 's'
        int32_t i = 0;
        float f = 0.0f;
        std::string s;
    };

    void setAddress(const std::string& address) { this->address = address; }
    const std::string& getAddress() const { return address; }

    void addIntArg(int32_t value);
    void addFloatArg(float value);
    void addStringArg(const std::string& value);

    std::size_t getNumArgs() const { return args.size(); }
    char getArgType(std::size_t index) const { return args[index].type; }
    int32_t getArgAsInt32(std::size_t index) const { return args[index].i; }
    float getArgAsFloat(std::size_t index) const { return args[index].f; }
    const std::string& getArgAsString(std::size_t index) const { return args[index].s; }
    const std::vector<Arg>& getArgs() const { return args; }

    // Removes address and arguments; capacity stays.
    void clear();

    // Bytes of the message as OSC 1.0 encodes it (address, type tags, arguments, each padded to 4).
    std::size_t getEncodedSize() const;

    // Encoded size of a message with these parts; lets a caller check a message it has not built yet.
    static std::size_t encodedSize(std::size_t addressLength, std::size_t numArgs, std::size_t argBytes);
    static constexpr std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t(3); }

private:
    Arg& push(char type);

    std::string address;
    std::vector<Arg> args;
    std::size_t argBytes = 0; // encoded bytes of the arguments, kept up to date by the add calls
};
