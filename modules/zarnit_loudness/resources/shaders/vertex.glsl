// Shared by every program: positions come in normalised device coordinates (-1..1).
attribute vec2 position;
attribute vec4 colorAttr;
attribute vec2 texcoord;
attribute vec4 rect;
attribute float textureRow;
attribute float bucketCount;
attribute float bucketOffset;

uniform vec4 resolution;

varying vec4 fragmentColour;
varying vec2 fragmentUv;
varying vec2 fragmentPixel;
varying float fragmentRow;
varying float fragmentBuckets;
varying float fragmentOffset;

void main()
{
    fragmentColour = colorAttr;
    fragmentUv = texcoord;
    fragmentRow = textureRow;
    fragmentBuckets = bucketCount;
    fragmentOffset = bucketOffset;
    fragmentPixel = (position + 1.0) * 0.5 * resolution.xy;
    gl_Position = vec4 (position, 0.0, 1.0);
}
