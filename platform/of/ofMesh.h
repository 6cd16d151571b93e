// ofMesh: vertices with optional colours, texture coordinates, normals and indices, drawn through
// the current renderer (one draw call per mesh).
//
//  [x] addVertex/addVertices, addColor, addTexCoord, addNormal, addIndex/addIndices/addTriangle
//  [x] modes: triangles, strip, fan, lines, line strip, line loop, points
//  [x] draw() filled (or as the mode says), drawWireframe(), drawVertices()
//  [ ] texture coordinates are used only when a texture is bound (ofTexture::bind) or a user program runs
#pragma once

#include "ofColor.h"
#include "ofGLProgrammableRenderer.h"
#include "ofVectorMath.h"

#include <cstdint>
#include <vector>

class ofMesh {
public:
    ofMesh() = default;
    explicit ofMesh(ofPrimitiveMode mode) : mode(mode) {}

    void setMode(ofPrimitiveMode m) { mode = m; }
    ofPrimitiveMode getMode() const { return mode; }
    void clear();

    void addVertex(const ofVec3f& v) { vertices.push_back(v); }
    void addVertices(const std::vector<ofVec3f>& v) { vertices.insert(vertices.end(), v.begin(), v.end()); }
    void addColor(const ofFloatColor& c) { colors.push_back(c); }
    void addTexCoord(const ofVec2f& t) { texCoords.push_back(t); }
    void addNormal(const ofVec3f& n) { normals.push_back(n); }
    void addIndex(uint32_t i) { indices.push_back(i); }
    void addIndices(const std::vector<uint32_t>& i) { indices.insert(indices.end(), i.begin(), i.end()); }
    void addTriangle(uint32_t a, uint32_t b, uint32_t c) {
        indices.push_back(a);
        indices.push_back(b);
        indices.push_back(c);
    }

    size_t getNumVertices() const { return vertices.size(); }
    size_t getNumColors() const { return colors.size(); }
    size_t getNumTexCoords() const { return texCoords.size(); }
    size_t getNumIndices() const { return indices.size(); }
    std::vector<ofVec3f>& getVertices() { return vertices; }
    const std::vector<ofVec3f>& getVertices() const { return vertices; }
    std::vector<ofFloatColor>& getColors() { return colors; }
    const std::vector<ofFloatColor>& getColors() const { return colors; }
    std::vector<ofVec2f>& getTexCoords() { return texCoords; }
    const std::vector<ofVec2f>& getTexCoords() const { return texCoords; }
    std::vector<ofVec3f>& getNormals() { return normals; }
    const std::vector<ofVec3f>& getNormals() const { return normals; }
    std::vector<uint32_t>& getIndices() { return indices; }
    const std::vector<uint32_t>& getIndices() const { return indices; }
    bool hasColors() const { return !colors.empty(); }
    bool hasTexCoords() const { return !texCoords.empty(); }
    bool hasIndices() const { return !indices.empty(); }

    void draw() const { draw(OF_MESH_FILL); }
    void draw(ofPolyRenderMode renderType) const;
    void drawWireframe() const { draw(OF_MESH_WIREFRAME); }
    void drawVertices() const { draw(OF_MESH_POINTS); }

private:
    ofPrimitiveMode mode = OF_PRIMITIVE_TRIANGLES;
    std::vector<ofVec3f> vertices;
    std::vector<ofFloatColor> colors;
    std::vector<ofVec2f> texCoords;
    std::vector<ofVec3f> normals;
    std::vector<uint32_t> indices;
};
