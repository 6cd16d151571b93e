#version 430 core
// Mean adaptive threshold: 1 where red of tex is strictly above the mean of the square window
// around it plus threshSize / 255, else 0. threshold: window size, made odd and at least 3
// (3, 5, 21 for 20, 255 for 254; larger values keep 255); threshSize: offset in levels. The window
// is cut at the image border. Texels count in 1/256 levels, so an 8-bit image sums exactly and the
// sum fits 32 bits; as the fixed threshold, a texel must exceed the level by 1/512 (a flat region
// stays black). The compute path forms the same sums from running window sums.
uniform sampler2D tex;
uniform int threshold;
uniform int threshSize;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

uint quantized(float v) {
    return uint(clamp(v, 0.0, 1.0) * 65280.0 + 0.5);
}

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(In.texCoord * vec2(size));
    int half_window = min((max(3, threshold) / 2 * 2 + 1) / 2, 127);
    ivec2 lo = max(ivec2(-half_window), -p);
    ivec2 hi = min(ivec2(half_window), size - 1 - p);
    uint sum = 0u;
    for (int j = lo.y; j <= hi.y; ++j) {
        for (int i = lo.x; i <= hi.x; ++i) {
            sum += quantized(texelFetch(tex, p + ivec2(i, j), 0).r);
        }
    }
    double count = double((hi.x - lo.x + 1) * (hi.y - lo.y + 1));
    // c > sum / count + threshSize + 1/512 levels, in exact arithmetic (every term below 2^53).
    double c = double(quantized(texelFetch(tex, p, 0).r)) - 256.0lf * double(threshSize);
    fragColor = vec3(2.0lf * c * count > 2.0lf * double(sum) + count ? 1.0 : 0.0);
}
