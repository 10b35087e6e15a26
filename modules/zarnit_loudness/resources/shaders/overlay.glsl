// The composite: the overlay image (bound as the panel texture) as it is, premultiplied.
void main()
{
    gl_FragColor = texture2D (panelTexture, fragmentPixel / resolution.xy);
}
