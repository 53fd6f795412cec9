// English texts of the start and the signed-out screens: the reference dictionary for them.
// The signed-in screens' texts are in app/en.ts, loaded with those screens. Every key here must
// exist in ru.ts (the type there enforces it). A plain string is one text; an object holds plural
// forms by Intl.PluralRules category, with "#" standing for the formatted count.
export const en = {
  'start.tagline': 'Your notes, on this computer.',

  'error.network': 'No connection to the server',
  'error.generic': 'Something went wrong. Please try again.',

  'api.failed': 'Something went wrong',
  'api.tooMany': 'Too many attempts. Try again later.',

  'auth.email': 'Email',
  'auth.password': 'Password',
  'auth.name': 'Name',
  'auth.signIn': 'Sign in',
  'auth.signInTitle': 'Sign in to Fernquill',
  'auth.signUpTitle': 'Create your Fernquill account',
  'auth.signUpAction': 'Sign up',
  'auth.haveAccount': 'Already have an account? Sign in',
  'auth.noAccount': 'New to Fernquill? Create an account',
  'auth.forgot': 'Forgot your password?',
  'auth.resetTitle': 'Reset your password',
  'auth.resetAction': 'Send the link',
  'auth.resetSent': 'If this account exists, an email with a link is on its way.',
  'auth.backToSignIn': 'Back to sign-in',
  'auth.newPasswordTitle': 'Choose a new password',
  'auth.newPassword': 'New password',
  'auth.newPasswordAction': 'Save the password',
  'auth.confirmSent': 'We sent an email to {email}. Open the link in it to sign in.',
  'auth.or': 'or',
  'auth.continueWith': 'Continue with {name}',
  'auth.continueInBrowser':
    'Continue in the browser window that opened. You will come back here after signing in.',
  'auth.code': 'Sign-in code',
  'auth.codeHint': 'Enter the 6-digit code from your authenticator app, or one of your recovery codes.',
  'auth.remember': 'Remember this device for 30 days',
  'auth.verify': 'Continue',
  'auth.working': 'One moment…',
  'auth.invalidEmail': 'This address looks like it has a typo',
  'auth.passwordShort': 'At least 8 characters',
  'auth.passwordEmpty': 'Enter your password',
  'auth.nameEmpty': 'What should we call you?',
  'auth.codeEmpty': 'Enter the code',

  'login.error.oauth': 'Signing in with the external service failed. Please try again.',
  'login.error.oauth_unverified':
    'An account with this email already exists, and the service has not confirmed the address. Sign in with your password and link the service in Settings → Account.',
  'login.error.oauth_taken': 'This account of the service is already linked to another Fernquill account.',
  'login.error.oauth_email':
    'The service did not share an email address. Allow access to the email and try again.',
  'login.error.link': 'The link has expired or was already used. Request a new one.',
  'login.error.revoked':
    'This device was removed in the account settings, and its copy of the notes was deleted. If that was you, just sign in again.',
  'login.error.expired':
    'Your session has ended. Sign in again — notes not yet sent from this device will be kept.',

  'keyring.title': 'Your saved sign-in is locked',
  'keyring.text':
    'Fernquill keeps your sign-in in the system keyring, and the keyring is locked. Unlock it to carry on where you left off, or sign in again.',
  'keyring.retry': 'Try again',
  'keyring.signIn': 'Sign in',
  'keyring.waiting': 'Waiting for the keyring — enter its password in the window that opened.',
  'keyring.stillLocked': 'The keyring is still locked.',
  'signOut.refused': {
    one: 'No connection: # change has not been sent. You can sign out once they reach the server.',
    other:
      'No connection: # changes have not been sent. You can sign out once they reach the server.',
  },
  'account.deleted': 'The account is being deleted. A confirmation email is on its way.',
} as const;
