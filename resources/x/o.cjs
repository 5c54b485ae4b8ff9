/* Cindral window skin: calm greys, one blue accent for focus and the main action.
   Only colours, borders and radii: every control keeps its laid-out size, so no padding
   here may grow beyond what a 9 pt bold caption in a 23-27 px high control can spare.
   Every rule that sets a background sets its text colour too, from the same source: the
   palette's pair for the window's own surfaces, fixed colours for the white boxes. Under a
   dark colour scheme the window is marked scheme="dark" and the rules at the end take every
   colour from the palette, which the program first checks for contrast.
   Contrast: text 4.5:1 at least, control outlines and focus marks 3:1 against what is next
   to them (#7a8799 on the light button face, the focus ring against the unfocused edge). */

#Form1 {
    background-color: palette(button);
}

/* Frames */
QGroupBox#Frame1,
QGroupBox#Frame3 {
    background-color: palette(button);
    border: 1px solid #c3cbd6;
    border-radius: 6px;
    margin-top: 7px;
    color: palette(button-text);
}

QGroupBox#Frame1::title,
QGroupBox#Frame3::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 8px;
    padding: 0 4px;
    background-color: palette(button);
    color: palette(button-text);
}

/* Option buttons */
QRadioButton {
    background-color: palette(button);
    color: palette(button-text);
    spacing: 6px;
}

QRadioButton:hover {
    color: #1d4f9c;
}

/* The focus: a ring around the option, kept in place unseen so nothing moves. */
QRadioButton {
    border: 1px solid palette(button);
    border-radius: 3px;
}

QRadioButton:focus {
    border-color: #1d4f9c;
}

/* A drawn circle: the platform's own is too faint on the button face. */
QRadioButton::indicator {
    width: 10px;
    height: 10px;
    border-radius: 6px;
    border: 1px solid #7a8799;
    background-color: #ffffff;
}

QRadioButton::indicator:checked {
    border: 4px solid #2f6fd1;
    width: 4px;
    height: 4px;
}

QRadioButton::indicator:disabled {
    border-color: #d0d6de;
}

QRadioButton:disabled {
    color: palette(mid);
}

/* Push buttons */
QPushButton {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #fdfdfe, stop: 1 #eceff3);
    border: 1px solid #7a8799;
    border-radius: 4px;
    padding: 0 6px;
    color: #1f2933;
}

QPushButton:hover {
    background-color: #e4eefb;
    border-color: #6f9ad6;
}

QPushButton:focus {
    border: 2px solid #1d4f9c;
}

QPushButton:pressed {
    background-color: #cddff7;
    border-color: #2f6fd1;
}

QPushButton:disabled {
    background-color: #f0f2f5;
    border-color: #d0d6de;
    color: #9aa5b1;
}

/* The main action stands out */
QPushButton#PushButton2 {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #2f6fd1, stop: 1 #2558a8);
    border-color: #255aad;
    color: #ffffff;
}

QPushButton#PushButton2:hover {
    background-color: #2a64bd;
    border-color: #1d4f9c;
}

/* A light ring inside the blue: it stands out from both the fill and the edge. */
QPushButton#PushButton2:focus {
    border: 2px solid #d6e6ff;
}

QPushButton#PushButton2:pressed {
    background-color: #2558a8;
}

QPushButton#PushButton2:disabled {
    background-color: #9bb8e4;
    border-color: #8aa9d8;
    color: #eef3fb;
}

/* Text boxes and replacement lists */
QLineEdit,
QComboBox {
    background-color: #ffffff;
    border: 1px solid #7a8799;
    border-radius: 3px;
    padding: 0 4px;
    color: #1f2933;
    selection-background-color: #2f6fd1;
    selection-color: #ffffff;
}

/* A flat arrow box that matches the border instead of the platform's raised one. */
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 18px;
    border: none;
    border-left: 1px solid #d0d6de;
    border-top-right-radius: 3px;
    border-bottom-right-radius: 3px;
}

/* The arrow images are built into the program, so the skin stays one file. */
QComboBox::down-arrow {
    image: url(:/cindral/skin/down-arrow.png);
}

QComboBox::down-arrow:disabled {
    image: url(:/cindral/skin/down-arrow-disabled.png);
}

QLineEdit:hover,
QComboBox:hover {
    border-color: #6f9ad6;
}

QLineEdit:focus,
QComboBox:focus {
    border: 2px solid #1d4f9c;
}

QLineEdit:disabled,
QComboBox:disabled {
    background-color: #f0f2f5;
    border-color: #d0d6de;
    color: #9aa5b1;
}

QComboBox QAbstractItemView {
    border: 1px solid #7a8799;
    background-color: #ffffff;
    color: #1f2933;
    selection-background-color: #2f6fd1;
    selection-color: #ffffff;
}

/* File list */
QTreeView#ListView1 {
    background-color: #ffffff;
    alternate-background-color: #f5f7fa;
    border: 1px solid #7a8799;
    border-radius: 4px;
    color: #1f2933;
    selection-background-color: #2f6fd1;
    selection-color: #ffffff;
}

QTreeView#ListView1:focus {
    border: 2px solid #1d4f9c;
}

/* The right edge is the column divider users drag to see long names: it must show. */
QTreeView#ListView1 QHeaderView::section {
    background-color: #eceff3;
    color: #2b3a4d;
    border: none;
    border-bottom: 1px solid #c3cbd6;
    border-right: 2px solid #7d8a99;
    padding: 0 6px;
}

/* Progress */
QProgressBar#ProgressBar1 {
    background-color: #ffffff;
    border: 1px solid #7a8799;
    border-radius: 4px;
    color: #1f2933;
    text-align: center;
}

QProgressBar#ProgressBar1::chunk {
    background-color: #8fb8ee;
    border-radius: 3px;
}

/* Dark colour schemes: the palette's colours throughout. */
#Form1[scheme="dark"] QRadioButton:hover {
    color: palette(button-text);
}

#Form1[scheme="dark"] QRadioButton:focus {
    border-color: palette(highlight);
}

#Form1[scheme="dark"] QRadioButton::indicator {
    border-color: palette(mid);
    background-color: palette(base);
}

#Form1[scheme="dark"] QRadioButton::indicator:checked {
    border-color: palette(highlight);
}

#Form1[scheme="dark"] QPushButton,
#Form1[scheme="dark"] QPushButton:hover,
#Form1[scheme="dark"] QPushButton:pressed {
    background-color: palette(button);
    border-color: palette(mid);
    color: palette(button-text);
}

#Form1[scheme="dark"] QPushButton:hover {
    border-color: palette(highlight);
}

#Form1[scheme="dark"] QPushButton:focus {
    border: 2px solid palette(highlight);
}

#Form1[scheme="dark"] QPushButton#PushButton2,
#Form1[scheme="dark"] QPushButton#PushButton2:hover,
#Form1[scheme="dark"] QPushButton#PushButton2:pressed {
    background-color: palette(highlight);
    border-color: palette(highlight);
    color: palette(highlighted-text);
}

#Form1[scheme="dark"] QPushButton#PushButton2:focus {
    border: 2px solid palette(button-text);
}

#Form1[scheme="dark"] QPushButton:disabled,
#Form1[scheme="dark"] QLineEdit:disabled,
#Form1[scheme="dark"] QComboBox:disabled {
    background-color: palette(button);
    border-color: palette(mid);
    color: palette(mid);
}

#Form1[scheme="dark"] QLineEdit,
#Form1[scheme="dark"] QComboBox,
#Form1[scheme="dark"] QComboBox QAbstractItemView,
#Form1[scheme="dark"] QTreeView#ListView1,
#Form1[scheme="dark"] QProgressBar#ProgressBar1 {
    background-color: palette(base);
    alternate-background-color: palette(base);
    border-color: palette(mid);
    color: palette(text);
    selection-background-color: palette(highlight);
    selection-color: palette(highlighted-text);
}

#Form1[scheme="dark"] QLineEdit:focus,
#Form1[scheme="dark"] QComboBox:focus,
#Form1[scheme="dark"] QTreeView#ListView1:focus {
    border: 2px solid palette(highlight);
}

#Form1[scheme="dark"] QTreeView#ListView1 QHeaderView::section {
    background-color: palette(button);
    color: palette(button-text);
    border-bottom-color: palette(mid);
    border-right-color: palette(mid);
}

#Form1[scheme="dark"] QProgressBar#ProgressBar1::chunk {
    background-color: palette(highlight);
}
