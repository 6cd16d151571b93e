// ofXml: cursor operations on real files, error lines, atomic save, hostile input.
#include "ofXml.h"
#include "test_support.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

TEST(Xml, BuildSaveLoadRoundTrip) {
    TempDir dir;
    ofXml xml;
    // On an empty document, addChild creates the root and moves the cursor onto it. On an existing
    // element it appends a child and leaves the cursor in place, so setTo is needed before writing
    // into the child.
    ASSERT_TRUE(xml.addChild("ofxImGuiParameter")); // empty document: becomes the root
    EXPECT_EQ(xml.getName(), "ofxImGuiParameter");
    ASSERT_TRUE(xml.addChild("Settings4ofxImGuiParameter"));
    EXPECT_EQ(xml.getName(), "ofxImGuiParameter"); // the cursor stays
    ASSERT_TRUE(xml.setTo("Settings4ofxImGuiParameter"));
    xml.addChild("PosAndSize");
    xml.setTo("PosAndSize");
    // setValue writes the text of a named child. Numbers are converted to text, and the values
    // written here read back later as 10, 320 and "0.1".
    xml.setValue("X", "10");
    xml.setValue("Width", 320);
    // Two setToParent calls climb from PosAndSize back to the root before Quil is added as a
    // second root child.
    xml.setToParent();
    xml.setValue("IsHidden", "false");
    xml.setToParent();
    xml.addChild("Quil");
    xml.setTo("Quil");
    xml.setAttribute("IsOpen", "true");
    xml.setValue("fLearnRate", 0.1);
    std::string path = dir.file("settings.xml");
    ASSERT_TRUE(xml.save(path));
    std::string text = readFile(path);
    // The saved text has no XML declaration, and its children are indented with tabs. The folder
    // must hold only settings.xml afterwards, so no temporary file is left behind by a successful
    // save.
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    EXPECT_NE(text.find("\n\t<Settings4ofxImGuiParameter>"), std::string::npos); // indented
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"settings.xml"}));

    ofXml in;
    ASSERT_TRUE(in.load(path));
    EXPECT_EQ(in.getName(), "ofxImGuiParameter");
    EXPECT_TRUE(in.exists("Settings4ofxImGuiParameter"));
    // exists looks only at the cursor's direct children unless the name is a path with '/'.
    EXPECT_FALSE(in.exists("PosAndSize")); // only direct children
    EXPECT_TRUE(in.exists("Settings4ofxImGuiParameter/PosAndSize"));
    ASSERT_TRUE(in.setTo("Settings4ofxImGuiParameter/PosAndSize"));
    EXPECT_EQ(in.getValue<int>("X"), 10);
    EXPECT_EQ(in.getValue<int>("Width"), 320);
    EXPECT_EQ(in.getValue<int>("Height", -1), -1); // missing: the default
    // "../.." climbs two levels, from PosAndSize back to the root.
    ASSERT_TRUE(in.setTo("../.."));
    ASSERT_TRUE(in.setTo("Quil"));
    EXPECT_EQ(in.getAttribute("IsOpen"), "true");
    EXPECT_EQ(in.getAttribute("Missing"), "");
    EXPECT_DOUBLE_EQ(in.getValue<double>("fLearnRate"), 0.1);
    EXPECT_EQ(in.getValue("fLearnRate"), "0.1");
    EXPECT_TRUE(in.setToParent());
    // A failed setTo returns false and leaves the cursor where it was, here at the root. A leading
    // '/' then resolves from the document root.
    EXPECT_FALSE(in.setTo("NoSuch"));
    EXPECT_EQ(in.getName(), "ofxImGuiParameter");
    EXPECT_TRUE(in.setTo("/ofxImGuiParameter"));
}

TEST(Xml, LoadErrorsLogTheirLines) {
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
        const char* prefix;
    };
    // Each case expects load to fail with exactly one error line under module "ofXml". A missing
    // file gives a message starting with "couldn't load, ". A file that does not parse, including
    // an empty one, gives "parse error: ".
    const Case cases[] = {
        {"missing.xml", nullptr, "couldn't load, "},
        {"broken.xml", "<a><b></a>", "parse error: "},
        {"empty.xml", "", "parse error: "},
        {"garbage.xml", "\x01\x02 not xml <", "parse error: "},
    };
    TempDir dir;
    for (const Case& c : cases) {
        if (c.content) writeFile(dir.file(c.name), c.content);
        // A fresh capture for each case, so the count of one applies to that case alone.
        LogCapture log;
        ofXml xml;
        EXPECT_FALSE(xml.load(dir.file(c.name))) << c.name;
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_EQ(log.lines()[0].level, OF_LOG_ERROR);
        EXPECT_EQ(log.lines()[0].module, "ofXml");
        EXPECT_EQ(log.lines()[0].message.rfind(c.prefix, 0), 0u) << log.lines()[0].message;
    }
    // A folder is not a file.
    LogCapture log;
    ofXml xml;
    // Loading a folder is reported as a load failure rather than a parse error.
    EXPECT_FALSE(xml.load(dir.path()));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message.rfind("couldn't load, ", 0), 0u);
}

TEST(Xml, SetValueOnMissingPresentAndElementChild) {
    ofXml xml;
    // setValue acts on the first child with the given name. It replaces the first a's text, gives
    // the empty b a text, and appends a missing name at the end. It refuses g, whose first child
    // is an element, and leaves g unchanged, as the full text below shows.
    ASSERT_TRUE(xml.loadFromBuffer("<root><a>1</a><b/><a>2</a><g><x>9</x></g></root>"));
    EXPECT_TRUE(xml.setValue("a", "first"));   // first of that name
    EXPECT_TRUE(xml.setValue("b", "text"));    // element without text gets one
    EXPECT_TRUE(xml.setValue("new", "added")); // missing: appended at the end
    EXPECT_FALSE(xml.setValue("g", "lost"));   // first child is an element: no text
    EXPECT_EQ(
        xml.toString(),
        "<root>\n\t<a>first</a>\n\t<b>text</b>\n\t<a>2</a>\n\t<g>\n\t\t<x>9</x>\n\t</g>\n\t<new>added</new>\n"
        "</root>\n");
}

TEST(Xml, NumbersReadByStreamExtraction) {
    ofXml xml;
    ASSERT_TRUE(xml.loadFromBuffer("<r><big>1e400</big><huge>99999999999</huge><neg>-1e400</neg>"
                                   "<word>abc</word><lead>12px</lead><f>0.5</f><t>true</t><T>True</T></r>"));
    // Numbers are read by stream extraction. "1e400" as int reads only the 1, "12px" stops at 12,
    // and "abc" gives 0. Values too large for the type saturate to INT_MAX, ±DBL_MAX or FLT_MAX.
    // getBoolValue accepts "true" but not "True".
    EXPECT_EQ(xml.getValue<int>("big"), 1);
    EXPECT_EQ(xml.getValue<int>("huge"), INT_MAX);
    EXPECT_EQ(xml.getValue<double>("big"), DBL_MAX);
    EXPECT_EQ(xml.getValue<double>("neg"), -DBL_MAX);
    EXPECT_EQ(xml.getValue<float>("big"), FLT_MAX);
    EXPECT_EQ(xml.getValue<int>("word"), 0);
    EXPECT_EQ(xml.getValue<int>("lead"), 12);
    EXPECT_EQ(xml.getValue<float>("f"), 0.5f);
    EXPECT_EQ(xml.getValue<std::string>("word"), "abc");
    EXPECT_TRUE(xml.getBoolValue("t"));
    EXPECT_FALSE(xml.getBoolValue("T"));
}

TEST(Xml, CursorOnEmptyAndClearedDocuments) {
    ofXml xml;
    EXPECT_EQ(xml.getName(), "");
    EXPECT_FALSE(xml.exists("a"));
    // An empty document has no element under the cursor, so navigation and attribute writes fail
    // instead of creating anything.
    EXPECT_FALSE(xml.setToParent());
    EXPECT_FALSE(xml.setAttribute("a", "b")); // no element yet
    xml.addChild("root");
    // setToParent from the root fails, so the && stops before addChild("second") is attempted and
    // the document keeps one root.
    EXPECT_FALSE(xml.setToParent() && xml.addChild("second")); // one root only
    // After clear the document prints as nothing, and the next addChild makes a new root.
    xml.clear();
    EXPECT_EQ(xml.toString(), "");
    EXPECT_TRUE(xml.addChild("fresh"));
    EXPECT_EQ(xml.getName(), "fresh");
}

TEST(Xml, SaveFailureKeepsTheOldFile) {
    QUILTEST_RUN_UNPRIVILEGED(); // root reads and writes whatever the modes say
    TempDir dir;
    std::string folder = dir.file("ro");
    std::filesystem::create_directory(folder);
    writeFile(folder + "/s.xml", "<old/>");
    // Mode 0555 removes write permission on the folder, so the save can neither create a file
    // there nor replace s.xml. The old content must survive, with a single error under "ofXml".
    chmod(folder.c_str(), 0555);
    LogCapture log;
    ofXml xml;
    xml.addChild("new");
    EXPECT_FALSE(xml.save(folder + "/s.xml"));
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(readFile(folder + "/s.xml"), "<old/>");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].module, "ofXml");
}

TEST(Xml, SaveFailureLeavesNoTempFile) {
    TempDir dir;
    std::string target = dir.file("s.xml");
    // The target path is made an existing folder with content, so save cannot put a file there.
    // Afterwards only s.xml is in the temp folder, meaning no temporary file remains, and one
    // "couldn't save, " error is logged.
    std::filesystem::create_directories(target + "/blocker");
    LogCapture log;
    ofXml xml;
    xml.addChild("new");
    EXPECT_FALSE(xml.save(target));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"s.xml"}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message.rfind("couldn't save, ", 0), 0u);
}

TEST(Xml, HostileDocuments) {
    TempDir dir;
    {
        // 100000 levels: parsed, navigated, saved and freed without recursion trouble.
        std::string deep;
        // With 100000 nested d elements, setTo("d/d/d") must reach three levels below the root d.
        const int depth = 100000;
        for (int i = 0; i < depth; ++i)
            deep += "<d>";
        for (int i = 0; i < depth; ++i)
            deep += "</d>";
        writeFile(dir.file("deep.xml"), deep);
        ofXml xml;
        ASSERT_TRUE(xml.load(dir.file("deep.xml")));
        EXPECT_TRUE(xml.setTo("d/d/d"));
        EXPECT_TRUE(xml.save(dir.file("deep_out.xml")));
        // Indenting each line with one tab per level would make a document this deep grow with the
        // square of its depth. This bound shows the saved file stays under twice the input size.
        EXPECT_LT(readFile(dir.file("deep_out.xml")).size(), 2u * deep.size());
        ofXml again;
        EXPECT_TRUE(again.load(dir.file("deep_out.xml")));
        // The copy keeps the cursor, so its current name is still "d".
        ofXml copy = xml; // copies keep the cursor
        EXPECT_EQ(copy.getName(), "d");
    }
    {
        // A text value of 1 MiB must read back whole and give 0 as int, since it has no leading
        // digits. It is then doubled and saved over the same file, which must grow past 2 MiB.
        std::string big(1 << 20, 'x');
        writeFile(dir.file("big.xml"), "<r><v>" + big + "</v></r>");
        ofXml xml;
        ASSERT_TRUE(xml.load(dir.file("big.xml")));
        EXPECT_EQ(xml.getValue("v").size(), big.size());
        EXPECT_EQ(xml.getValue<int>("v"), 0);
        xml.setValue("v", big + big);
        EXPECT_TRUE(xml.save(dir.file("big.xml")));
        EXPECT_GT(readFile(dir.file("big.xml")).size(), 2u * big.size());
    }
}
