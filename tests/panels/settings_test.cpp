// The panel settings file on real files: every item encoding both ways, merging, hostile files.
#include "panel_test_support.h"

#include "gl_test_context.h"

#include "ofBaseSoundPlayer.h"
#include "ofBaseTypes.h"
#include "ofColor.h"
#include "ofTexture.h"
#include "ofVectorMath.h"

#include <pugixml.hpp>

#include <cfloat>
#include <climits>
#include <filesystem>
#include <functional>

using EnumType = ofxImGuiParameter::EnumType;
// The fourth field is the style: 0 is written as Style="InputField" and 1 as "Slider", while style
// 2 items are left out of the file.
template <class T> using ValueType = ofxImGuiParameter::ValueType<T>;
namespace fs = std::filesystem;

using quiltest::readFile;
using quiltest::writeFile;

namespace {

// The window settings come before the items inside the root. For example, doc("<Group_A/>") gives
// "<ofxImGuiParameter><Group_A/></ofxImGuiParameter>".
std::string doc(const std::string& items, const std::string& settings = "") {
    return "<ofxImGuiParameter>" + settings + items + "</ofxImGuiParameter>";
}

} // namespace

// A panel holding one item of every kind that the file knows, in a group and at top level.
class SettingsFile : public ::testing::Test {
protected:
    // Item order is the group at index 0, then v2 to tex at 1 to 12. Tests index items by these
    // positions, so vi is items[7] and vf is items[8].
    void SetUp() override {
        e.set("e mode", EnumType{1, {"zero", "one", "two"}});
        group.setName("Group A");
        group.add(b, i, f, e, s);
        panel.setup("Panel", ofRectangle(10, 20, 300, 400), 2);
        panel.add(group);
        for (ofAbstractParameter* p : std::vector<ofAbstractParameter*>{&v2, &v3, &v4, &r, &c, &fc, &vi, &vf,
                                                                        &viDrag, &video, &sound, &tex}) {
            panel.add(*p);
        }
        file = dir.file("panel.xml");
        panel.settingsFile = file;
    }
    void TearDown() override { panel.clear(); }

    // A failed parse fails the test and prints the file's text. The empty document is returned
    // anyway, so later lookups find nothing.
    pugi::xml_document parsed() {
        pugi::xml_document d;
        EXPECT_TRUE(d.load_file(file.c_str())) << readFile(file);
        return d;
    }

    quiltest::TempDir dir;
    std::string file;
    ofxImGuiParameter panel;
    ofParameterGroup group;
    ofParameter<bool> b{"b", true};
    // The space makes the element name fps_limitation, as in "Group A" to Group_A and "ar mono" to
    // ar_mono.
    ofParameter<int> i{"fps limitation", 30, 0, 300};
    ofParameter<float> f{"f", 0.1f, 0, 1};
    ofParameter<EnumType> e;
    ofParameter<std::string> s{"s", "hello"};
    ofParameter<ofVec2f> v2{"v2", ofVec2f(1, 2)};
    ofParameter<ofVec3f> v3{"v3", ofVec3f(1, 2, 3)};
    ofParameter<ofVec4f> v4{"v4", ofVec4f(1, 2, 3, 4)};
    ofParameter<ofRectangle> r{"r", ofRectangle(1, 2, 3, 4)};
    ofParameter<ofColor> c{"c", ofColor(255, 128, 0, 255)};
    ofParameter<ofFloatColor> fc{"fc", ofFloatColor(0.25f, 0.5f, 0.75f, 1.0f)};
    ofParameter<ValueType<int>> vi{"vi", {5, 1, 10, 0}};
    ofParameter<ValueType<float>> vf{"vf", {0.5f, 0.0f, 1.0f, 1}};
    // viDrag uses style 2, and video and sound are players; none of the three gets an element in
    // the file.
    ofParameter<ValueType<int>> viDrag{"viDrag", {5, 0, 10, 2}};
    ofParameter<std::shared_ptr<ofBaseVideoPlayer>> video{"video", nullptr};
    ofParameter<std::shared_ptr<ofBaseSoundPlayer>> sound{"sound", nullptr};
    ofParameter<ofTexture> tex{"ar mono", ofTexture()};
};

// A fresh save writes exactly one root element and no "<?xml" declaration. The window settings
// element comes first, then one element per item in the order the items were added.
TEST_F(SettingsFile, FreshFileHoldsEveryEncodingInOrder) {
    ASSERT_TRUE(panel.save());
    pugi::xml_document d = parsed();
    pugi::xml_node root = d.document_element();
    EXPECT_STREQ(root.name(), "ofxImGuiParameter");
    EXPECT_EQ(std::distance(d.children().begin(), d.children().end()), 1);
    EXPECT_EQ(readFile(file).rfind("<?xml", 0), std::string::npos);

    std::vector<std::string> names;
    for (pugi::xml_node n : root.children())
        names.push_back(n.name());
    EXPECT_EQ(names, (std::vector<std::string>{"Settings4ofxImGuiParameter", "Group_A", "v2", "v3", "v4", "r",
                                               "c", "fc", "vi", "vf", "ar_mono"}));

    pugi::xml_node settings = root.child("Settings4ofxImGuiParameter");
    EXPECT_STREQ(settings.child("PosAndSize").child_value("X"), "10");
    EXPECT_STREQ(settings.child("PosAndSize").child_value("Height"), "400");
    EXPECT_STREQ(settings.child_value("IsLockedShortcut"), "false");
    EXPECT_STREQ(settings.child_value("IsHidden"), "false");
    EXPECT_STREQ(settings.child_value("IsEnableMessage"), "true");
    EXPECT_STREQ(settings.child_value("IsMessageAutoGone"), "true");

    pugi::xml_node g = root.child("Group_A");
    // IsOpen is written as an attribute, while values are child elements. Enums store the selected
    // name, such as "one" for index 1.
    EXPECT_STREQ(g.attribute("IsOpen").value(), "false");
    EXPECT_STREQ(g.child_value("b"), "true");
    EXPECT_STREQ(g.child_value("fps_limitation"), "30");
    EXPECT_STREQ(g.child_value("f"), "0.1");
    EXPECT_STREQ(g.child_value("e_mode"), "one");
    EXPECT_STREQ(g.child_value("s"), "hello");
    EXPECT_STREQ(root.child("v4").child_value("W"), "4");
    EXPECT_STREQ(root.child("r").child_value("Width"), "3");
    EXPECT_STREQ(root.child("c").attribute("PixelType").value(), "U8");
    EXPECT_STREQ(root.child("c").child_value("G"), "128");
    EXPECT_STREQ(root.child("fc").attribute("PixelType").value(), "F32");
    EXPECT_STREQ(root.child("fc").child_value("B"), "0.75");
    EXPECT_STREQ(root.child("vi").attribute("Style").value(), "InputField");
    EXPECT_STREQ(root.child("vi").child_value("MaxOrStepFast"), "10");
    EXPECT_STREQ(root.child("vf").attribute("Style").value(), "Slider");
    EXPECT_STREQ(root.child("ar_mono").attribute("IsOpen").value(), "false");
    EXPECT_STREQ(root.child("ar_mono").child_value("IsOriginSize"), "false");
    EXPECT_STREQ(root.child("ar_mono").child_value("IsShowDetail"), "false");
    // These three items have no element at all, not even an empty one.
    EXPECT_FALSE(root.child("viDrag") || root.child("video") || root.child("sound"));
}

// Every value is changed, together with the panel's rectangle, so each check proves that load
// restored it.
TEST_F(SettingsFile, LoadBringsBackWhatWasSaved) {
    ASSERT_TRUE(panel.save());
    b = false;
    i = 3;
    f = 0.9f;
    e.set(EnumType{2, e.get().names});
    s = "other";
    v3 = ofVec3f(0, 0, 0);
    r = ofRectangle();
    c = ofColor(0, 0, 0, 0);
    fc = ofFloatColor(0, 0, 0, 0);
    vi.set({0, 0, 0, 0});
    vf.set({0, 0, 0, 1});
    ofxImGuiParameterTestAccess::setRect(panel, ofRectangle(0, 0, 1, 1));

    ASSERT_TRUE(panel.load());
    EXPECT_TRUE(b.get());
    EXPECT_EQ(i.get(), 30);
    EXPECT_FLOAT_EQ(f.get(), 0.1f);
    EXPECT_EQ(e.get().index, 1);
    EXPECT_EQ(s.get(), "hello");
    EXPECT_EQ(v3.get(), ofVec3f(1, 2, 3));
    EXPECT_EQ(r.get(), ofRectangle(1, 2, 3, 4));
    EXPECT_EQ(c.get(), ofColor(255, 128, 0, 255));
    EXPECT_FLOAT_EQ(fc.get().b, 0.75f);
    EXPECT_EQ(vi.get().value, 5);
    EXPECT_EQ(vi.get().maxOrStepFast, 10);
    EXPECT_FLOAT_EQ(vf.get().maxOrStepFast, 1.0f);
    EXPECT_EQ(panel.getRect(), ofRectangle(10, 20, 300, 400));
}

// Floats are written with six significant digits, so 1234567 becomes "1.23457e+06" and loads back
// as 1234570.
TEST_F(SettingsFile, FloatsKeepSixSignificantDigits) {
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& k : {Case{0.1f, "0.1"}, Case{640.0f, "640"}, Case{1234567.0f, "1.23457e+06"},
                          Case{-0.000125f, "-0.000125"}}) {
        f = k.value;
        ASSERT_TRUE(panel.save());
        EXPECT_STREQ(parsed().document_element().child("Group_A").child_value("f"), k.text);
    }
    ASSERT_TRUE(panel.load());
    f = 1234567.0f;
    panel.save();
    panel.load();
    EXPECT_FLOAT_EQ(f.get(), 1234570.0f);
}

// "a b" and "a-b" both become a_b. The file keeps one element holding the value written last, 2,
// and a load sets both parameters from it.
TEST_F(SettingsFile, NamesThatSanitiseAlikeShareOneElement) {
    ofParameter<int> ab1{"a b", 1, 0, 10}, ab2{"a-b", 2, 0, 10};
    ofParameterGroup g2("same");
    g2.add(ab1, ab2);
    panel.add(g2);
    ASSERT_TRUE(panel.save());
    pugi::xml_document d = parsed();
    pugi::xml_node same = d.document_element().child("same");
    EXPECT_STREQ(same.child_value("a_b"), "2");
    EXPECT_EQ(std::distance(same.children("a_b").begin(), same.children("a_b").end()), 1);
    ab1 = 7;
    ASSERT_TRUE(panel.load());
    EXPECT_EQ(ab1.get(), 2);
    EXPECT_EQ(ab2.get(), 2);
}

// Existing elements keep their places and unknown elements and attributes stay. Items with no
// element yet are appended in add order, and a missing part such as v2's X goes after the unknown
// Q and the updated Y.
TEST_F(SettingsFile, SaveMergesIntoTheExistingFileKeepingUnknownElementsAndOrder) {
    writeFile(file, doc("<Zeta keep=\"1\">z</Zeta><v2><Q>q</Q><Y>9</Y></v2><Group_A IsOpen=\"true\" "
                        "extra=\"x\"><old>o</old><s>before</s></Group_A>"));
    ASSERT_TRUE(panel.save());
    pugi::xml_document d = parsed();
    pugi::xml_node root = d.document_element();
    std::vector<std::string> names;
    for (pugi::xml_node n : root.children())
        names.push_back(n.name());
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "v2", "Group_A", "Settings4ofxImGuiParameter", "v3",
                                               "v4", "r", "c", "fc", "vi", "vf", "ar_mono"}));
    EXPECT_STREQ(root.child_value("Zeta"), "z");
    EXPECT_STREQ(root.child("Zeta").attribute("keep").value(), "1");
    std::vector<std::string> vec;
    for (pugi::xml_node n : root.child("v2").children())
        vec.push_back(n.name());
    EXPECT_EQ(vec, (std::vector<std::string>{"Q", "Y", "X"}));
    EXPECT_STREQ(root.child("v2").child_value("Y"), "2");
    pugi::xml_node g = root.child("Group_A");
    EXPECT_STREQ(g.attribute("IsOpen").value(), "false");
    EXPECT_STREQ(g.attribute("extra").value(), "x");
    EXPECT_STREQ(g.first_child().name(), "old");
    EXPECT_STREQ(g.child_value("s"), "hello");
}

// The texture wrapper is set even with no element, so its listener runs once. A missing group
// skips all its children.
TEST_F(SettingsFile, MissingElementsSetCurrentValuesAgainSoListenersRun) {
    writeFile(file, doc(""));
    int calls = 0;
    auto l1 = b.newListener([&](bool&) { ++calls; });
    auto l2 = i.newListener([&](int&) { ++calls; });
    auto l3 = f.newListener([&](float&) { ++calls; });
    auto l4 = s.newListener([&](std::string&) { ++calls; });
    int others = 0;
    auto l5 = e.newListener([&](EnumType&) { ++others; });
    auto l6 = v2.newListener([&](ofVec2f&) { ++others; });
    auto l7 = c.newListener([&](ofColor&) { ++others; });
    auto l8 = vi.newListener([&](ValueType<int>&) { ++others; });
    int texCalls = 0;
    auto& wrapper = static_cast<ofParameter<MyTex>&>(*panel.getItems().back()->parameter);
    auto l9 = wrapper.newListener([&](MyTex&) { ++texCalls; });

    EXPECT_TRUE(panel.load());
    EXPECT_EQ(calls, 0); // the group element is missing: its children are not read
    EXPECT_EQ(texCalls, 1);

    // With an empty Group_A, the bool, int, float and string members are set again to their
    // current values. The enum is not, because a missing element reads as "" and no name matches
    // it.
    writeFile(file, doc("<Group_A/>"));
    EXPECT_TRUE(panel.load());
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(others, 0);
    EXPECT_TRUE(b.get());
    EXPECT_EQ(s.get(), "hello");
}

// Bool text must be exactly "true", so "True" is false. "12abc" reads as 12 and "x" as 0. F32
// colour parts are scaled and clamped: 0.5 gives 127, 7 gives 255 and -1 gives 0. U8 parts into a
// float colour are divided by 255 without clamping: 510 gives 2.0.
TEST_F(SettingsFile, ItemEncodingsReadAsTheTableSays) {
    writeFile(file,
              doc("<Group_A IsOpen=\"true\"><b>True</b><fps_limitation>12abc</fps_limitation><f>x</f>"
                  "<e_mode>two</e_mode></Group_A>"
                  "<v3><Y>-5.5</Y></v3><r><Height>9</Height></r>"
                  "<c PixelType=\"F32\"><R>0.5</R><G>7</G><B>-1</B></c>"
                  "<fc PixelType=\"U8\"><G>255</G><A>510</A></fc>"
                  "<vi Style=\"Slider\"><Value>7</Value></vi><vf Style=\"Bogus\"><Value>0.9</Value></vf>"
                  "<ar_mono IsOpen=\"true\"><IsOriginSize>true</IsOriginSize></ar_mono>"));
    ASSERT_TRUE(panel.load());
    const auto& items = panel.getItems();
    EXPECT_EQ(items[0]->isOpen, 1u);
    EXPECT_FALSE(b.get());
    EXPECT_EQ(i.get(), 12);
    EXPECT_EQ(f.get(), 0.0f);
    EXPECT_EQ(e.get().index, 2);
    EXPECT_EQ(v3.get(), ofVec3f(1, -5.5f, 3));
    EXPECT_EQ(r.get(), ofRectangle(1, 2, 3, 9));
    EXPECT_EQ(c.get(), ofColor(127, 255, 0, 255));
    EXPECT_EQ(fc.get(), ofFloatColor(0.25f, 1.0f, 0.75f, 2.0f));
    EXPECT_EQ(vi.get().value, 7);
    EXPECT_EQ(vi.get().style, 1);
    // Reading Style="Slider" also switches the item's widget.
    EXPECT_EQ(items[7]->drawFn, drawValueTypeIntSlider);
    EXPECT_FLOAT_EQ(vf.get().value, 0.5f); // unknown style text: nothing set
    EXPECT_EQ(items[8]->drawFn, drawValueTypeFloatSlider);
    const MyTex t = static_cast<ofParameter<MyTex>&>(*items.back()->parameter).get();
    EXPECT_TRUE(t.isOpen);
    // IsOriginSize true turns fitToWindow off.
    EXPECT_FALSE(t.fitToWindow);
    EXPECT_FALSE(t.showDetail);

    // U8 above range, an unknown pixel type, a name that no entry has, a closing IsOpen.
    writeFile(file, doc("<Group_A IsOpen=\"no\"><e_mode>gone</e_mode></Group_A><c><R>300</R></c>"
                        "<fc PixelType=\"F16\"><R>0</R></fc>"));
    // Any IsOpen other than "true" closes the group. An unknown enum name keeps the old index, a
    // U8 value of 300 is clamped to 255, and the unknown pixel type F16 sets nothing.
    ASSERT_TRUE(panel.load());
    EXPECT_EQ(items[0]->isOpen, 0u);
    EXPECT_EQ(e.get().index, 2);
    EXPECT_EQ(c.get().r, 255);
    EXPECT_FLOAT_EQ(fc.get().r, 0.25f);
}

// The selected name is written when the index is in range, otherwise the first name, and "" when
// there are no names.
TEST_F(SettingsFile, EnumWritesTheSelectedOrFirstName) {
    struct Case {
        EnumType value;
        const char* text;
    };
    for (const Case& k : {Case{{1, {"a", "b"}}, "b"}, Case{{5, {"a", "b", "c"}}, "a"}, Case{{-1, {"a"}}, "a"},
                          Case{{0, {}}, ""}}) {
        e.set(k.value);
        ASSERT_TRUE(panel.save());
        EXPECT_STREQ(parsed().document_element().child("Group_A").child_value("e_mode"), k.text);
    }
    e.set(EnumType{1, {"", "x"}});
    writeFile(file, doc("<Group_A/>"));
    ASSERT_TRUE(panel.load());
    EXPECT_EQ(e.get().index, 0); // a missing element reads as the empty text
}

// Integers are read, so Width 50.9 becomes 50. Parts and flags that are missing, here Y, Height
// and IsMessageAutoGone, keep their values.
TEST_F(SettingsFile, WindowSettingsLoadIntoThePanel) {
    writeFile(file, doc("", "<Settings4ofxImGuiParameter><PosAndSize><X>5</X><Width>50.9</Width></PosAndSize>"
                            "<IsLockedShortcut>true</IsLockedShortcut><IsHidden>true</IsHidden>"
                            "<IsEnableMessage>false</IsEnableMessage></Settings4ofxImGuiParameter>"));
    ASSERT_TRUE(panel.load());
    EXPECT_EQ(panel.getRect(), ofRectangle(5, 20, 50, 400));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(Access::lockShortcut(panel));
    EXPECT_FALSE(Access::enableMessage(panel));
    EXPECT_TRUE(Access::messageAutoGone(panel));
}

// A missing file logs one ofXml line, and a malformed one logs a parse error and changes nothing.
// A foreign root is neither loaded nor saved over: save logs its notice and then an error.
TEST_F(SettingsFile, MissingMalformedAndForeignFiles) {
    ScopedLogCapture log;
    EXPECT_FALSE(panel.load(dir.file("none.xml")));
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].module, "ofXml");
    EXPECT_EQ(lines[0].message.rfind("couldn't load, ", 0), 0u) << lines[0].message;

    writeFile(file, "<ofxImGuiParameter><b>true</ofxImGuiParameter>");
    b = false;
    EXPECT_FALSE(panel.load());
    lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message.rfind("parse error: ", 0), 0u) << lines[0].message;
    EXPECT_FALSE(b.get());

    // Saving over the malformed file writes a new one holding only this panel.
    EXPECT_TRUE(panel.save());
    EXPECT_TRUE(parsed().document_element().child("Settings4ofxImGuiParameter"));
    lines = log.take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().message, "Save Panel to " + file);

    // A foreign document is neither loaded (one line says why) nor saved over.
    const std::string foreign = "<other><b>true</b></other>";
    writeFile(file, foreign);
    EXPECT_FALSE(panel.load());
    EXPECT_EQ(log.take().size(), 1u);
    EXPECT_FALSE(panel.save());
    EXPECT_EQ(readFile(file), foreign);
    lines = log.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "Save Panel to " + file);
    EXPECT_EQ(lines[1].level, OF_LOG_ERROR);
}

TEST_F(SettingsFile, LoadAndSaveNoticesNameThePanelAndThePath) {
    ScopedLogCapture log;
    ASSERT_TRUE(panel.save());
    ASSERT_TRUE(panel.load());
    auto lines = log.take();
    std::erase_if(lines,
                  [](const LogCapture::Line& l) { return l.module == "ofXml"; }); // no file before the save
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, OF_LOG_NOTICE);
    EXPECT_EQ(lines[0].module, "ofxImGuiParameter");
    EXPECT_EQ(lines[0].message, "Save Panel to " + file);
    EXPECT_EQ(lines[1].message, "Load Panel from " + file);
}

// A non-empty folder at the target path makes the save fail. The old file stays unchanged, and
// only two entries remain, so no temporary file is left behind.
TEST_F(SettingsFile, FailedSaveLeavesTheOldFileWholeAndNoTemporaryFiles) {
    ASSERT_TRUE(panel.save());
    const std::string before = readFile(file);
    // A folder where the file should go cannot be replaced by it.
    const std::string blocked = dir.file("blocked.xml");
    fs::create_directory(blocked);
    writeFile(blocked + "/inside", "x");
    ScopedLogCapture log;
    EXPECT_FALSE(panel.save(blocked));
    EXPECT_TRUE(fs::is_directory(blocked));
    EXPECT_EQ(readFile(file), before);
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u); // panel.xml and the folder
}

// Each element is hostile in its own way: a 20000-level nesting inside b, a 1 MiB string, integers
// past 64 bits, and floats that are infinite, NaN or beyond a float's range.
TEST_F(SettingsFile, HostileFilesGiveDefinedValues) {
    std::string deep;
    for (int k = 0; k < 20000; ++k)
        deep += "<n>";
    for (int k = 0; k < 20000; ++k)
        deep += "</n>";
    const std::string mega(1 << 20, 'm');
    writeFile(file, doc("<Group_A><fps_limitation>99999999999999999999</fps_limitation><f>-1e999</f>"
                        "<s>" +
                            mega + "</s><b>" + deep +
                            "</b></Group_A>"
                            "<v2><X>1e999</X></v2><v3><Y>nan</Y></v3><r><Width>-Infinity</Width></r>"
                            "<c><R>-99999999999999999999</R></c>"
                            "<vi><Value>-99999999999999999999</Value></vi>",
                        "<Settings4ofxImGuiParameter><PosAndSize><X>1e300</X><Y>-99999999999</Y>"
                        "</PosAndSize></Settings4ofxImGuiParameter>"));
    ScopedLogCapture log;
    ASSERT_TRUE(panel.load());
    // An int that overflows reads as INT_MAX, and a negative one as INT_MIN.
    EXPECT_EQ(i.get(), INT_MAX);
    EXPECT_EQ(f.get(), 0.1f) << "-1e999 is -inf as a float";
    EXPECT_EQ(s.get(), mega);
    // b holds only elements, so its text is empty and reads as false.
    EXPECT_FALSE(b.get());
    // A part that is not finite is refused with its whole value, not read as 0 or the largest float.
    EXPECT_EQ(v2.get(), ofVec2f(1, 2));
    EXPECT_EQ(v3.get(), ofVec3f(1, 2, 3));
    EXPECT_EQ(r.get(), ofRectangle(1, 2, 3, 4));
    std::vector<std::string> refused;
    for (const auto& line : log.take())
        if (line.level == OF_LOG_WARNING) refused.push_back(line.message);
    EXPECT_EQ(refused,
              (std::vector<std::string>{
                  "<Group_A><f> is beyond a float's range (-1e999): refused, the value stays as it was",
                  "<v2><X> is beyond a float's range (1e999): refused, the value stays as it was",
                  "<v3><Y> is not a finite number (nan): refused, the value stays as it was",
                  "<r><Width> is not a finite number (-inf): refused, the value stays as it was"}));
    EXPECT_EQ(c.get().r, 0);
    EXPECT_EQ(vi.get().value, INT_MIN);
    EXPECT_EQ(panel.getRect().x, 1.0f); // "1e300" read as an integer stops at the exponent
    EXPECT_EQ(panel.getRect().y, static_cast<float>(INT_MIN));
    // And such values save again without trouble.
    ofxImGuiParameterTestAccess::setRect(panel, ofRectangle(1e30f, -1e30f, 0, 0));
    ASSERT_TRUE(panel.save());
    EXPECT_STREQ(
        parsed().document_element().child("Settings4ofxImGuiParameter").child("PosAndSize").child_value("X"),
        "2147483647");
}

// A number beyond a float's range is refused like "inf", in every kind of float field, and said to be
// beyond the range as written, while one too small for a float reads as the nearest. Integers that
// overflow read as the type's largest value of their sign, as stream extraction gives them.
TEST_F(SettingsFile, NumbersBeyondAFloatAreRefusedLikeInfinity) {
    // holds checks the value after the load. It is the untouched value when the row is refused, or
    // the value read when it is taken.
    struct Case {
        const char* items;   // the file's items
        const char* refused; // the warning's element and number, none when the value is taken
        std::function<bool()> holds;
    } cases[] = {
        {"<Group_A><f>1e40</f></Group_A>", "<Group_A><f> is beyond a float's range (1e40)",
         [&] { return f.get() == 0.1f; }},
        {"<Group_A><f>-3.4028236e38</f></Group_A>", "<Group_A><f> is beyond a float's range (-3.4028236e38)",
         [&] { return f.get() == 0.1f; }},
        {"<Group_A><f> +1e999</f></Group_A>", "<Group_A><f> is beyond a float's range (+1e999)",
         [&] { return f.get() == 0.1f; }},
        {"<Group_A><f>1000000000000000000000000000000000000000000.5kg</f></Group_A>",
         "<Group_A><f> is beyond a float's range (10000000000000000000000000000000...)",
         [&] { return f.get() == 0.1f; }},
        {"<Group_A><f>inf</f></Group_A>", "<Group_A><f> is not a finite number (inf)",
         [&] { return f.get() == 0.1f; }},
        {"<Group_A><f>-Infinity</f></Group_A>", "<Group_A><f> is not a finite number (-inf)",
         [&] { return f.get() == 0.1f; }},
        {"<Group_A><f>nan</f></Group_A>", "<Group_A><f> is not a finite number (nan)",
         [&] { return f.get() == 0.1f; }},
        {"<Group_A><f>3.4028234e38</f></Group_A>", nullptr, [&] { return f.get() == FLT_MAX; }},
        {"<Group_A><f>1e-999</f></Group_A>", nullptr, [&] { return f.get() == 0.0f; }},
        {"<Group_A><f>1e-50</f></Group_A>", nullptr, [&] { return f.get() == 0.0f; }},
        {"<v4><X>9</X><W>1e39</W></v4>", "<v4><W> is beyond a float's range (1e39)",
         [&] { return v4.get() == ofVec4f(1, 2, 3, 4); }},
        {"<r><X>9</X><Height>-1e999</Height></r>", "<r><Height> is beyond a float's range (-1e999)",
         [&] { return r.get() == ofRectangle(1, 2, 3, 4); }},
        {"<vf Style=\"Slider\"><Value>0.25</Value><MaxOrStepFast>1e40</MaxOrStepFast></vf>",
         "<vf><MaxOrStepFast> is beyond a float's range (1e40)",
         [&] { return vf.get().value == 0.25f && vf.get().maxOrStepFast == 1.0f; }},
        {"<fc><R>0.5</R><G>1e999</G></fc>", "<fc><G> is beyond a float's range (1e999)",
         [&] { return fc.get() == ofFloatColor(0.25f, 0.5f, 0.75f, 1.0f); }},
        {"<c PixelType=\"F32\"><G>1e40</G></c>", "<c><G> is beyond a float's range (1e40)",
         [&] { return c.get() == ofColor(255, 128, 0, 255); }},
        {"<Group_A><fps_limitation>99999999999</fps_limitation></Group_A>", nullptr,
         [&] { return i.get() == INT_MAX; }},
        {"<vi><Value>-99999999999</Value></vi>", nullptr, [&] { return vi.get().value == INT_MIN; }},
    };
    // Each row resets the values, so a refused read is seen as a value left untouched. The limits
    // are sharp: 3.4028234e38 loads as FLT_MAX, -3.4028236e38 is refused, and 1e-50 loads as 0.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.items);
        f.set(0.1f);
        v4.set(ofVec4f(1, 2, 3, 4));
        r.set(ofRectangle(1, 2, 3, 4));
        vf.set({0.5f, 0.0f, 1.0f, 1});
        fc.set(ofFloatColor(0.25f, 0.5f, 0.75f, 1.0f));
        c.set(ofColor(255, 128, 0, 255));
        writeFile(file, doc(k.items));
        ScopedLogCapture log;
        ASSERT_TRUE(panel.load());
        EXPECT_TRUE(k.holds());
        std::vector<std::string> refused;
        for (const auto& line : log.take())
            if (line.level == OF_LOG_WARNING) refused.push_back(line.message);
        if (k.refused)
            EXPECT_EQ(refused, std::vector<std::string>{std::string(k.refused) +
                                                        ": refused, the value stays as it was"});
        else
            EXPECT_TRUE(refused.empty()) << refused.front();
    }
}

// An unnamed group, an unnamed vector and a name starting with a digit cannot be element names.
// Each is skipped with one warning, and the group's member "inside" is skipped with it.
TEST(SettingsFileNames, ItemsWithoutAValidElementNameAreSkippedAndTheFileStaysReadable) {
    quiltest::TempDir dir;
    ofxImGuiParameter panel;
    panel.setup("T", 2);
    panel.settingsFile = dir.file("t.xml");
    ofParameter<int> before("before", 1, 0, 10), inside("inside", 2, 0, 10), digit("2D count", 3, 0, 10),
        after("after", 4, 0, 10);
    ofParameter<ofVec2f> unnamedVec("", ofVec2f(1, 2));
    ofParameterGroup unnamedGroup;
    unnamedGroup.add(inside);
    for (ofAbstractParameter* p :
         std::vector<ofAbstractParameter*>{&before, &unnamedGroup, &unnamedVec, &digit, &after})
        panel.add(*p);
    ScopedLogCapture log;
    ASSERT_TRUE(panel.save());
    int warnings = 0;
    for (auto& line : log.take())
        if (line.level == OF_LOG_WARNING && line.module == "ofxImGuiParameter") ++warnings;
    EXPECT_EQ(warnings, 3);

    pugi::xml_document d;
    ASSERT_TRUE(d.load_file(panel.settingsFile.c_str())) << readFile(panel.settingsFile);
    pugi::xml_node root = d.document_element();
    // The unnamed group writes no IsOpen onto the root.
    EXPECT_TRUE(root.attributes().begin() == root.attributes().end()); // no group attribute on the root
    EXPECT_STREQ(root.child_value("before"), "1");
    EXPECT_STREQ(root.child_value("after"), "4");
    EXPECT_FALSE(root.child("inside"));

    after = 9;
    EXPECT_TRUE(panel.load());
    // The load still works past the skipped items and brings "after" back from 9 to 4.
    EXPECT_EQ(after.get(), 4);
    panel.clear();
}
