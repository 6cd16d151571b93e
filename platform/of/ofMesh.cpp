/*
 * Clears all attribute arrays; drawing hands the whole mesh to the current GL renderer.
 */
#include "ofMesh.h"

void ofMesh::clear() {
    vertices.clear();
    colors.clear();
    texCoords.clear();
    normals.clear();
    indices.clear();
}

void ofMesh::draw(ofPolyRenderMode renderType) const {
    ofGetGLRenderer()->drawMesh(*this, renderType);
}
