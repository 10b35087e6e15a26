// Copies the source picture.
uniform sampler2D sourceTexture;

void main()
{
    gl_FragColor = texture2D (sourceTexture, fragmentPixel / resolution.xy);
}
