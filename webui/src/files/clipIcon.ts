// The paper clip that marks a file, on a 16-unit grid: drawn rather than typed, since an emoji
// shows as an empty box on systems without a font that has it.
export const CLIP_VIEW_BOX = '0 0 16 16';
export const CLIP_PATH = 'M10.5 4.5 5.8 9.2a1.4 1.4 0 0 0 2 2l5-5a2.8 2.8 0 0 0-4-4l-5 5a4.2 4.2 0 0 0 6 6l4.2-4.2';
